# Installs the build into a scratch prefix and checks the layout:
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAMS=a;b -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}\n${err}")
endif()

set(app "${PREFIX}/lib/orbisonic")
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${app}/${program}" OR IS_DIRECTORY "${app}/${program}")
    message(FATAL_ERROR "missing program: ${app}/${program}")
  endif()
endforeach()
foreach(file "${app}/Digit.ttf" "${PREFIX}/share/applications/orbisonic.desktop"
        "${PREFIX}/share/icons/hicolor/scalable/apps/orbisonic.svg")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "missing: ${file}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/orbisonic.desktop" entry)
foreach(line "[Desktop Entry]" "Type=Application" "Name=Orbisonic" "Icon=orbisonic"
        "Exec=\"${app}/Orbisonic\"")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "orbisonic.desktop lacks '${line}':\n${entry}")
  endif()
endforeach()
if(entry MATCHES "%APP_DIR%|@ORBI")
  message(FATAL_ERROR "unfilled placeholder in orbisonic.desktop:\n${entry}")
endif()
find_program(validate desktop-file-validate)
if(validate)
  execute_process(COMMAND "${validate}" "${PREFIX}/share/applications/orbisonic.desktop"
                  RESULT_VARIABLE vrc OUTPUT_VARIABLE vout ERROR_VARIABLE verr)
  if(NOT vrc EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate:\n${vout}${verr}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
