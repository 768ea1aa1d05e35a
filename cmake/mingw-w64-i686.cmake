# Cross build for 32-bit Windows with Debian's MinGW-w64 (the posix threads
# variant, which has std::thread). Use:
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VKS_MINGW_TRIPLE i686-w64-mingw32)

set(CMAKE_C_COMPILER ${VKS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VKS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VKS_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${VKS_MINGW_TRIPLE}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${VKS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs would run under Wine from CTest (32-bit Wine, not installed here).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
