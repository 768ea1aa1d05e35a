# Manual pages of the installed programs, installed into share/man/man1.
#
# Every page is written into one directory of the build tree, man/ (the
# page render test reads it), next to links bin/<name> that run each program
# by its installed name: help2man names the page after the program it runs.
include_guard(GLOBAL)

find_program(VKS_HELP2MAN help2man)
if(NOT VKS_HELP2MAN)
  message(STATUS "help2man not found: no manual pages made from the programs' --help")
endif()
set(VKS_MAN_DIR ${PROJECT_BINARY_DIR}/man CACHE INTERNAL "Directory of the manual pages in the build tree")

# vks_man_page(<name> PROGRAM <target or file> DESCRIPTION <text>
#              [HELP_OPTION <option>] [VERSION <text>] [PAGE <file>] [DEPENDS <file>...])
# Makes man/<name>.1 with help2man from the program's --help (or HELP_OPTION)
# and --version (or the text VERSION, for programs without that option), or,
# given PAGE, from that hand-kept page with @PROJECT_VERSION@ filled in.
# The Windows build makes none: its programs are not run here.
function(vks_man_page name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROGRAM;DESCRIPTION;HELP_OPTION;VERSION;PAGE" "DEPENDS")
  if(WIN32 OR (NOT arg_PAGE AND NOT VKS_HELP2MAN))
    return()
  endif()
  set(program ${arg_PROGRAM})
  set(depends ${arg_DEPENDS})
  if(TARGET ${arg_PROGRAM})
    set(program $<TARGET_FILE:${arg_PROGRAM}>)
  endif()
  list(APPEND depends ${arg_PROGRAM})
  set(link ${VKS_MAN_DIR}/bin/${name})
  set(page ${VKS_MAN_DIR}/${name}.1)
  set(make_link
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VKS_MAN_DIR}/bin
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${program} ${link})
  if(arg_PAGE)
    configure_file(${arg_PAGE} ${CMAKE_CURRENT_BINARY_DIR}/${name}.1 @ONLY)
    add_custom_command(OUTPUT ${page} ${make_link}
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/${name}.1 ${page}
      DEPENDS ${depends} ${CMAKE_CURRENT_BINARY_DIR}/${name}.1
      COMMENT "Manual page of ${name}" VERBATIM)
  else()
    set(help_option --help)
    if(arg_HELP_OPTION)
      set(help_option ${arg_HELP_OPTION})
    endif()
    set(version)
    if(arg_VERSION)
      set(version --version-string=${arg_VERSION})
    endif()
    add_custom_command(OUTPUT ${page} ${make_link}
      COMMAND ${VKS_HELP2MAN} --no-info --no-discard-stderr --help-option=${help_option} ${version}
              "--name=${arg_DESCRIPTION}" --output=${page} ${link}
      DEPENDS ${depends}
      COMMENT "Manual page of ${name}" VERBATIM)
  endif()
  add_custom_target(man_page_${name} ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
