# orbi_room(<target> ROOMS <folder>...): the rooms of orbisonic/ that a
# room's sources may include, besides its own. An include of any other room
# of orbisonic/ fails the configuration and, after an edit, the build (the
# check runs again before the room's library is built), so the direction of
# the house (window on top, nothing pointing back up) is held by the build.
# The room's folder is the current source folder.
include(${CMAKE_CURRENT_LIST_DIR}/RoomCheck.cmake)

function(orbi_room target)
  cmake_parse_arguments(R "" "" "ROOMS" ${ARGN})
  get_filename_component(own ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(allowed ${own} ${R_ROOMS})
  get_target_property(listed ${target} SOURCES)
  set(sources)
  foreach(src IN LISTS listed)
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(src MATCHES "\\.(h|cpp)$")
      list(APPEND sources ${src})
    endif()
  endforeach()
  orbi_check_room_includes("${own}" "${allowed}" "${sources}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.room)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOM=${own} "-DALLOWED=${allowed}" "-DSOURCES=${sources}" -DSTAMP=${stamp}
            -P ${CMAKE_SOURCE_DIR}/cmake/RoomCheck.cmake
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/RoomCheck.cmake
    COMMENT "Checking the includes of orbisonic/${own}" VERBATIM)
  add_custom_target(${target}_room DEPENDS ${stamp})
  add_dependencies(${target} ${target}_room)
endfunction()
