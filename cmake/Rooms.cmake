# orbi_room(<target> ROOMS <folder>...): the rooms of orbisonic/ that a
# room's sources may include, besides its own. Configuring fails on an
# include of any other room of orbisonic/, so the direction of the house
# (window on top, nothing pointing back up) is held by the build itself.
# The room's folder is the current source folder.
function(orbi_room target)
  cmake_parse_arguments(R "" "" "ROOMS" ${ARGN})
  get_filename_component(own ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(allowed ${own} ${R_ROOMS})
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT src MATCHES "\\.(h|cpp)$" OR NOT EXISTS ${src})
      continue()
    endif()
    file(STRINGS ${src} includes REGEX "^#include \"orbisonic/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"orbisonic/([a-z_]+)/.*" "\\1" room "${line}")
      if(NOT room IN_LIST allowed)
        message(FATAL_ERROR "${src}: the room orbisonic/${own} may not include orbisonic/${room} "
                            "(it may include: ${allowed})")
      endif()
    endforeach()
  endforeach()
endfunction()
