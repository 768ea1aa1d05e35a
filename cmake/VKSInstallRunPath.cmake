# vks_install_run_path(<target>...): the installed programs find the installed
# libVKS by its path relative to themselves ($ORIGIN), so that the install
# tree may move (cmake --install --prefix) and needs no LD_LIBRARY_PATH.
function(vks_install_run_path)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    file(RELATIVE_PATH library_from_bin "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
  else()
    file(RELATIVE_PATH library_from_bin "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  endif()
  set_target_properties(${ARGN} PROPERTIES INSTALL_RPATH "$ORIGIN/${library_from_bin}")
endfunction()
