# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix threads
# variant, which has std::thread). Use:
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VKS_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VKS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VKS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VKS_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VKS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run under Wine from CTest.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
