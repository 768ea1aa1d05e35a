/* The shared library is every object of the library folders; CMake wants at
   least one source of its own for it. */
