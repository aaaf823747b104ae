# Installs the build into a scratch place, checks the layout, uninstalls and
# checks that nothing is left; once with --prefix alone, once into a prefix
# that already holds another program's menu entry and MIME type (as
# ~/.local does), once staged with DESTDIR (as packagers do):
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
find_program(update_mime update-mime-database)
find_program(update_desktop update-desktop-database)
if(NOT validate OR NOT update_mime OR NOT update_desktop)
  message(FATAL_ERROR "desktop-file-validate, update-mime-database or update-desktop-database not found: "
                      "install desktop-file-utils and shared-mime-info (scripts/install-deps.sh)")
endif()

hash_records(user_records_before)
set(manifest "${BUILD_DIR}/install_manifest_orbisonic.txt")
set(folders "${BUILD_DIR}/install_folders_orbisonic.txt")

# mode: "prefix" installs to PREFIX; "shared" too, after another program's
# files (`foreign`); "destdir" stages /opt/orbisonic-test under PREFIX.
foreach(mode prefix shared destdir)
  file(REMOVE_RECURSE "${PREFIX}")
  file(REMOVE "${manifest}" "${folders}")
  set(foreign "")
  if(mode STREQUAL "prefix" OR mode STREQUAL "shared")
    set(prefix "${PREFIX}")
    set(env --unset=DESTDIR)
    set(root "${PREFIX}")
  else()
    set(prefix "/opt/orbisonic-test")
    set(env "DESTDIR=${PREFIX}")
    set(root "${PREFIX}${prefix}")
    file(MAKE_DIRECTORY "${PREFIX}")
  endif()
  if(mode STREQUAL "shared")
    set(foreign "${root}/share/applications/other.desktop" "${root}/share/mime/packages/other.xml")
    file(WRITE "${root}/share/applications/other.desktop"
         "[Desktop Entry]\nType=Application\nName=Other\nExec=other %F\nMimeType=application/x-other;\n")
    file(WRITE "${root}/share/mime/packages/other.xml"
         "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
         "<mime-type type=\"application/x-other\"><comment>Other</comment><glob pattern=\"*.oth\"/></mime-type>\n"
         "</mime-info>\n")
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
  foreach(file "${app}/Digit.ttf" "${app}/media/Orbisonic_Demo.wav" "${desktop}"
               "${root}/share/icons/hicolor/scalable/apps/orbisonic.svg"
               "${root}/share/mime/packages/orbisonic-playlist.xml")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "[${mode}] missing: ${file}")
    endif()
  endforeach()

  # The entry names the programs where they will run, without DESTDIR.
  file(READ "${desktop}" entry)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=Orbisonic" "Icon=orbisonic"
          "Exec=\"${prefix}/lib/orbisonic/Orbisonic\" %F\n"
          "MimeType=audio/x-wav;audio/wav;application/x-orbisonic-playlist;\n")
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

  # The caches name the play-list type and the entry, except in a staged tree
  # (the package's triggers build them on the target system).
  set(globs "${root}/share/mime/globs2")
  set(mimeinfo "${root}/share/applications/mimeinfo.cache")
  if(mode STREQUAL "destdir")
    if(EXISTS "${globs}" OR EXISTS "${mimeinfo}")
      message(FATAL_ERROR "[${mode}] caches built inside the staged tree")
    endif()
  else()
    file(READ "${globs}" text)
    file(READ "${mimeinfo}" cache)
    if(NOT text MATCHES "application/x-orbisonic-playlist:[*][.]phx"
       OR NOT cache MATCHES "application/x-orbisonic-playlist=[^\n]*orbisonic[.]desktop")
      message(FATAL_ERROR "[${mode}] the caches lack the play-list type:\n${text}\n${cache}")
    endif()
  endif()

  # Every installed file is in the manifest (recorded without DESTDIR), apart
  # from the other program's files and the caches built from them ...
  file(STRINGS "${manifest}" recorded)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false "${root}/*")
  list(FILTER installed EXCLUDE REGEX "^${root}/share/mime/[^p]|/mimeinfo[.]cache$")
  list(REMOVE_ITEM installed ${foreign})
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
  foreach(path IN LISTS left)
    file(RELATIVE_PATH path "${PREFIX}" "${path}")
    if(path MATCHES "orbisonic")
      message(FATAL_ERROR "[${mode}] uninstall left behind: ${path}\n${out}")
    endif()
  endforeach()
  if(mode STREQUAL "shared")
    # The other program's files, their folders and caches that know only them.
    list(FILTER left EXCLUDE REGEX "^${root}/share(/applications(/other[.]desktop|/mimeinfo[.]cache)?|/mime(/.*)?)?$")
    file(READ "${globs}" text)
    file(READ "${mimeinfo}" cache)
    if(NOT text MATCHES "application/x-other:[*][.]oth" OR text MATCHES "orbisonic"
       OR NOT cache MATCHES "application/x-other=other[.]desktop" OR cache MATCHES "orbisonic")
      message(FATAL_ERROR "[${mode}] the caches were not rebuilt without Orbisonic:\n${text}\n${cache}")
    endif()
    foreach(file IN LISTS foreign)
      if(NOT EXISTS "${file}")
        message(FATAL_ERROR "[${mode}] uninstall removed another program's file: ${file}")
      endif()
    endforeach()
  endif()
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
