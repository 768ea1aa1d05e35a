# vks_write_export_definitions(<version script> <output .def>)
#
# Writes the module-definition file of VKS.dll from the export list of the
# Linux library (its version script): the names it lists, and for each of
# its patterns (s_*, c_*) the functions of that name that the public headers
# declare with VKS_API. A listed name that no header declares stops the
# configuration, so that both systems export the same list.
function(vks_write_export_definitions map_file def_file)
  file(READ ${map_file} map_text)
  string(REGEX REPLACE "/\\*[^*]*\\*/" "" map_text "${map_text}")
  string(REGEX MATCH "global:([^}]*)local:" global_part "${map_text}")
  set(global_part "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[A-Za-z0-9_*]+" map_entries "${global_part}")

  set(declared "")
  foreach(header ${PROJECT_SOURCE_DIR}/include/VKS.h ${PROJECT_SOURCE_DIR}/include/VKS_legacy.h)
    file(STRINGS ${header} lines REGEX "^VKS_API ")
    foreach(line ${lines})
      if(line MATCHES "^VKS_API [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND declared ${CMAKE_MATCH_1})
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
    string(APPEND text "  ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${def_file} CONTENT "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${map_file} ${PROJECT_SOURCE_DIR}/include/VKS.h ${PROJECT_SOURCE_DIR}/include/VKS_legacy.h)
endfunction()
