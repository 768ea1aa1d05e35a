/* The shared library is the whole of VKS_core (linked in as a whole archive);
   CMake wants at least one source of its own for it. */
