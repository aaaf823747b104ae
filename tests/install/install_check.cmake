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
find_program(appstream appstreamcli)
find_program(mandoc mandoc)
find_program(groff groff)
if(NOT validate OR NOT update_mime OR NOT update_desktop OR NOT appstream OR NOT mandoc OR NOT groff)
  message(FATAL_ERROR "desktop-file-validate, update-mime-database, update-desktop-database, appstreamcli, "
                      "mandoc or groff not found: install desktop-file-utils, shared-mime-info, appstream, "
                      "mandoc and groff-base (scripts/install-deps.sh)")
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
  set(id io.github.orbisonic.Orbisonic)
  set(desktop "${root}/share/applications/${id}.desktop")
  set(metainfo "${root}/share/metainfo/${id}.metainfo.xml")
  set(pages "${root}/share/man/man1/orbisonic.1.gz" "${root}/share/man/man1/orbisonic-render.1.gz")
  foreach(file "${app}/Digit.ttf" "${app}/media/Orbisonic_Demo.wav" "${desktop}" "${metainfo}" ${pages}
               "${root}/share/icons/hicolor/scalable/apps/${id}.svg"
               "${root}/share/doc/orbisonic/copyright"
               "${root}/share/mime/packages/orbisonic-playlist.xml")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "[${mode}] missing: ${file}")
    endif()
  endforeach()

  # The launchers are links into the application folder.
  foreach(pair "orbisonic|Orbisonic" "orbisonic-render|orbisonic-render")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 link)
    list(GET pair 1 program)
    file(REAL_PATH "${root}/bin/${link}" target)
    file(REAL_PATH "${app}/${program}" real)
    if(NOT IS_SYMLINK "${root}/bin/${link}" OR NOT target STREQUAL real)
      message(FATAL_ERROR "[${mode}] bin/${link} must lead to ${app}/${program}, leads to ${target}")
    endif()
  endforeach()
  if(NOT mode STREQUAL "destdir")
    execute_process(COMMAND "${root}/bin/orbisonic-render" --version RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^orbisonic-render ")
      message(FATAL_ERROR "[${mode}] bin/orbisonic-render --version: ${rc} ${out}")
    endif()
  endif()

  # Every icon size, a PNG of that size (the width and height of its header).
  foreach(size 16 24 32 48 64 128 256)
    set(png "${root}/share/icons/hicolor/${size}x${size}/apps/${id}.png")
    if(NOT EXISTS "${png}")
      message(FATAL_ERROR "[${mode}] missing icon: ${png}")
    endif()
    file(READ "${png}" header LIMIT 24 HEX)
    math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" hex "${hex}")
    string(LENGTH "${hex}" digits)
    while(digits LESS 8)
      string(PREPEND hex "0")
      math(EXPR digits "${digits} + 1")
    endwhile()
    if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452${hex}${hex}$")
      message(FATAL_ERROR "[${mode}] ${png} is not a ${size}x${size} PNG: ${header}")
    endif()
  endforeach()

  # The metainfo and the manual pages pass their checkers without a remark.
  if(appstream)
    execute_process(COMMAND "${appstream}" validate --no-net "${metainfo}"
                    RESULT_VARIABLE arc OUTPUT_VARIABLE aout ERROR_VARIABLE aerr)
    if(NOT arc EQUAL 0 OR "\n${aout}${aerr}" MATCHES "\n[EWI]: ")
      message(FATAL_ERROR "[${mode}] appstreamcli validate:\n${aout}${aerr}")
    endif()
  endif()
  foreach(page IN LISTS pages)
    execute_process(COMMAND "${mandoc}" -T lint "${page}" RESULT_VARIABLE mrc OUTPUT_VARIABLE mout ERROR_VARIABLE merr)
    execute_process(COMMAND sh -c "gzip -dc \"$1\" | \"$2\" -ww -z -man" sh "${page}" "${groff}"
                    RESULT_VARIABLE grc OUTPUT_VARIABLE gout ERROR_VARIABLE gerr)
    if(NOT mrc EQUAL 0 OR NOT grc EQUAL 0 OR NOT "${mout}${merr}${gout}${gerr}" STREQUAL "")
      message(FATAL_ERROR "[${mode}] ${page}: mandoc -T lint / groff -ww:\n${mout}${merr}${gout}${gerr}")
    endif()
  endforeach()

  # The entry names the programs where they will run, without DESTDIR.
  file(READ "${desktop}" entry)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=Orbisonic" "Icon=${id}\n"
          "Exec=\"${prefix}/lib/orbisonic/Orbisonic\" %F\n"
          "MimeType=audio/x-wav;audio/wav;audio/vnd.wave;audio/flac;audio/x-flac;audio/mpeg;audio/ogg;"
          "audio/x-vorbis+ogg;audio/vorbis;audio/opus;audio/x-opus+ogg;audio/aiff;audio/x-aiff;"
          "application/x-orbisonic-playlist;\n")
    string(FIND "${entry}" "${line}" at)
    if(at LESS 0)
      message(FATAL_ERROR "[${mode}] ${id}.desktop lacks '${line}':\n${entry}")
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
       OR NOT cache MATCHES "application/x-orbisonic-playlist=[^\n]*io[.]github[.]orbisonic[.]Orbisonic[.]desktop")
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
