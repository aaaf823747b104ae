# The include check of one room of orbisonic/ (see Rooms.cmake). Included by
# Rooms.cmake at configure time, and run as a script (cmake -P) at build
# time whenever a file of the room changes:
#   cmake -DROOM=<folder> "-DALLOWED=<folders>" "-DSOURCES=<files>" -DSTAMP=<file> -P RoomCheck.cmake
cmake_policy(SET CMP0057 NEW)

function(orbi_check_room_includes own allowed sources)
  foreach(src IN LISTS sources)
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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  orbi_check_room_includes("${ROOM}" "${ALLOWED}" "${SOURCES}")
  file(TOUCH ${STAMP})
endif()
