# What the MinGW-w64 toolchain files share: Debian's cross tools of the
# posix threads variant (which has std::thread) for VKS_MINGW_TRIPLE, and
# programs that CTest runs under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VKS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VKS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VKS_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${VKS_MINGW_TRIPLE}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${VKS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
