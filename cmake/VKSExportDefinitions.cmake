# vks_write_export_definitions(<version script> <output .def>)
#
# Writes the module-definition file of VKS.dll from the export list of the
# Linux library (its version script): the names it lists, and for each of
# its patterns (s_*, c_*) the functions of that name that the public headers
# declare with VKS_API. A listed name that no header declares stops the
# configuration, so that both systems export the same list. On 32-bit Windows
# the stdcall functions appear decorated (name@N): the import library then
# carries the names a stdcall caller links against, and the DLL is linked with
# --kill-at so that its export table holds the undecorated names.
function(vks_write_export_definitions map_file def_file)
  file(READ ${map_file} map_text)
  string(REGEX REPLACE "/\\*[^*]*\\*/" "" map_text "${map_text}")
  string(REGEX MATCH "global:([^}]*)local:" global_part "${map_text}")
  set(global_part "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[A-Za-z0-9_*]+" map_entries "${global_part}")

  set(declared "")
  foreach(header ${PROJECT_SOURCE_DIR}/include/VKS.h ${PROJECT_SOURCE_DIR}/include/VKS_legacy.h)
    file(READ ${header} header_text)
    # Declarations start a line with VKS_API and may go on over several lines;
    # each match ends before its semicolon, the separator of CMake lists.
    string(REGEX MATCHALL "\nVKS_API [^;]*" declarations "${header_text}")
    foreach(declaration ${declarations})
      if(declaration MATCHES "^\nVKS_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(([^;]*)\\)$")
        set(name ${CMAKE_MATCH_1})
        set(parameters "${CMAKE_MATCH_2}")
        list(APPEND declared ${name})
        # 32-bit Windows decorates a stdcall function as name@N, N the bytes of
        # its arguments: 4 for each, as every parameter of these families is a
        # 32-bit integer or pointer there (a wrong count fails the link).
        if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND declaration MATCHES "VKS_STDCALL")
          if(parameters MATCHES "(double|long long|int64_t)[ \t\n]+[A-Za-z_]|\\(")
            message(FATAL_ERROR "${name}: a parameter of other than 4 bytes, count its bytes here")
          endif()
          string(STRIP "${parameters}" parameters)
          if(parameters STREQUAL "void")
            set(count 0)
          else()
            string(REGEX REPLACE "[^,]" "" commas "${parameters}")
            string(LENGTH "${commas}" count)
            math(EXPR count "${count} + 1")
          endif()
          math(EXPR bytes "${count} * 4")
          set(decorated_${name} "${name}@${bytes}")
        endif()
      endif()
    endforeach()
  endforeach()

  set(exports "")
  foreach(entry ${map_entries})
    if(entry MATCHES "^([A-Za-z0-9_]*)\\*$")
      set(prefix ${CMAKE_MATCH_1})
      foreach(name ${declared})
        string(FIND "${name}" "${prefix}" position)
        if(position EQUAL 0)
          list(APPEND exports ${name})
        endif()
      endforeach()
    else()
      list(FIND declared ${entry} found)
      if(found EQUAL -1)
        message(FATAL_ERROR "${map_file} exports ${entry}, which no public header declares with VKS_API")
      endif()
      list(APPEND exports ${entry})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES exports)
  list(SORT exports)

  set(text "LIBRARY VKS.dll\nEXPORTS\n")
  foreach(name ${exports})
    if(DEFINED decorated_${name})
      string(APPEND text "  ${decorated_${name}}\n")
    else()
      string(APPEND text "  ${name}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${map_file} ${PROJECT_SOURCE_DIR}/include/VKS.h ${PROJECT_SOURCE_DIR}/include/VKS_legacy.h)
endfunction()
