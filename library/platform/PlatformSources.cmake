# Which sources of library/platform/ a build compiles.
#
# Linux takes every file but those of win/. Windows takes win/ instead of the
# forms it replaces: win/<path>/<Name>Win.cpp stands in for <path>/<Name>.cpp,
# and the Linux-only bus backends (bus/cdev/, bus/simulated/) and the POSIX
# helpers that only those files use stay out.
set(VKS_POSIX_ONLY_PLATFORM_SOURCES DescriptorIo OpenRegular UnixSocket)

# vks_select_platform_sources(<list variable>)
function(vks_select_platform_sources var)
  set(sources ${${var}})
  set(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  if(NOT WIN32)
    list(FILTER sources EXCLUDE REGEX "^${root}/win/")
  else()
    list(FILTER sources EXCLUDE REGEX "^${root}/bus/(cdev|simulated)/")
    foreach(name ${VKS_POSIX_ONLY_PLATFORM_SOURCES})
      list(REMOVE_ITEM sources ${root}/${name}.cpp)
    endforeach()
    file(GLOB_RECURSE windows_forms CONFIGURE_DEPENDS ${root}/win/*Win.cpp)
    foreach(form ${windows_forms})
      file(RELATIVE_PATH relative ${root}/win ${form})
      string(REGEX REPLACE "Win\\.cpp$" ".cpp" replaced ${relative})
      list(REMOVE_ITEM sources ${root}/${replaced})
    endforeach()
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
