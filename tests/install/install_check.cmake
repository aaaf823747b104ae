# Installs the build into a scratch place, checks the layout, uninstalls and
# checks that nothing is left; once with --prefix alone, once staged with
# DESTDIR (as packagers do):
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAMS=a;b -DUNINSTALL=Uninstall.cmake -P install_check.cmake
# The install goes through the component, so its records are
# install_manifest_orbisonic.txt and install_folders_orbisonic.txt: the
# user's own install_manifest.txt (what `uninstall` removes) stays as it was.
cmake_minimum_required(VERSION 3.25)

function(hash_records out)
  set(hashes "")
  foreach(record "${BUILD_DIR}/install_manifest.txt" "${BUILD_DIR}/install_folders.txt")
    set(hash "absent")
    if(EXISTS "${record}")
      file(SHA256 "${record}" hash)
    endif()
    list(APPEND hashes "${record}=${hash}")
  endforeach()
  set(${out} "${hashes}" PARENT_SCOPE)
endfunction()

find_program(validate desktop-file-validate)
if(NOT validate)
  message(FATAL_ERROR "desktop-file-validate not found: install desktop-file-utils (scripts/install-deps.sh)")
endif()

hash_records(user_records_before)
set(manifest "${BUILD_DIR}/install_manifest_orbisonic.txt")
set(folders "${BUILD_DIR}/install_folders_orbisonic.txt")

# mode: "prefix" installs to PREFIX; "destdir" stages /opt/orbisonic-test under PREFIX.
foreach(mode prefix destdir)
  file(REMOVE_RECURSE "${PREFIX}")
  file(REMOVE "${manifest}" "${folders}")
  if(mode STREQUAL "prefix")
    set(prefix "${PREFIX}")
    set(env --unset=DESTDIR)
    set(root "${PREFIX}")
  else()
    set(prefix "/opt/orbisonic-test")
    set(env "DESTDIR=${PREFIX}")
    set(root "${PREFIX}${prefix}")
    file(MAKE_DIRECTORY "${PREFIX}")
  endif()

  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env}
                          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" --component orbisonic
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "[${mode}] cmake --install failed (${rc}):\n${out}\n${err}")
  endif()

  set(app "${root}/lib/orbisonic")
  foreach(program IN LISTS PROGRAMS)
    if(NOT EXISTS "${app}/${program}" OR IS_DIRECTORY "${app}/${program}")
      message(FATAL_ERROR "[${mode}] missing program: ${app}/${program}")
    endif()
  endforeach()
  set(desktop "${root}/share/applications/orbisonic.desktop")
  foreach(file "${app}/Digit.ttf" "${desktop}" "${root}/share/icons/hicolor/scalable/apps/orbisonic.svg")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "[${mode}] missing: ${file}")
    endif()
  endforeach()

  # The entry names the programs where they will run, without DESTDIR.
  file(READ "${desktop}" entry)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=Orbisonic" "Icon=orbisonic"
          "Exec=\"${prefix}/lib/orbisonic/Orbisonic\"")
    string(FIND "${entry}" "${line}" at)
    if(at LESS 0)
      message(FATAL_ERROR "[${mode}] orbisonic.desktop lacks '${line}':\n${entry}")
    endif()
  endforeach()
  if(entry MATCHES "%APP_DIR%|@ORBI")
    message(FATAL_ERROR "[${mode}] unfilled placeholder in orbisonic.desktop:\n${entry}")
  endif()
  execute_process(COMMAND "${validate}" "${desktop}" RESULT_VARIABLE vrc OUTPUT_VARIABLE vout ERROR_VARIABLE verr)
  # It exits 0 on hints too; only errors and warnings fail the entry.
  if(NOT vrc EQUAL 0 OR "${vout}${verr}" MATCHES "error:|warning:")
    message(FATAL_ERROR "[${mode}] desktop-file-validate:\n${vout}${verr}")
  endif()

  # Every installed file is in the manifest (recorded without DESTDIR) ...
  file(STRINGS "${manifest}" recorded)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false "${root}/*")
  foreach(file IN LISTS installed)
    string(REPLACE "${root}" "${prefix}" file "${file}")
    if(NOT file IN_LIST recorded)
      message(FATAL_ERROR "[${mode}] installed but not in the manifest (uninstall would leave it): ${file}\n"
                          "manifest: ${recorded}")
    endif()
  endforeach()

  # ... and uninstalling removes them and every folder the install made.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${env}
                          "${CMAKE_COMMAND}" -DMANIFEST=${manifest} -DFOLDERS=${folders} -P "${UNINSTALL}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "[${mode}] uninstall failed (${rc}):\n${out}\n${err}")
  endif()
  file(GLOB_RECURSE left LIST_DIRECTORIES true "${PREFIX}/*")
  if(left OR (mode STREQUAL "prefix" AND EXISTS "${PREFIX}"))
    message(FATAL_ERROR "[${mode}] uninstall left behind: ${PREFIX} ${left}\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
file(REMOVE "${manifest}")

hash_records(user_records_after)
if(NOT user_records_after STREQUAL user_records_before)
  message(FATAL_ERROR "the test changed the build's records:\n${user_records_before}\n${user_records_after}")
endif()
