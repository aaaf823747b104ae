# Installs Orbisonic for the user who runs `cmake --install`: the programs,
# the display font and the media go into one application folder (the
# programs find each other there; it may be read-only, the exchange files
# live in the user's runtime folder), the launchers into bin/, the menu
# entry, AppStream file, icons, play-list MIME type, manual pages and
# copyright into the XDG data folders under the prefix. cmake/Package.cmake
# makes a Debian package of the same files.
#
#   cmake --install build                      -> ~/.local/lib/orbisonic, ~/.local/share/...
#   cmake --install build --prefix /opt/orbi   -> /opt/orbi/lib/orbisonic, /opt/orbi/share/...
#   cmake --build build --target uninstall     -> removes the last install and the folders it made
#
# Every rule is in the component "orbisonic": `--component orbisonic` installs
# the same files but records them in install_manifest_orbisonic.txt, which
# leaves the record of the user's own install alone (the install test does so).

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix (per-user by default)" FORCE)
endif()
set(ORBI_APP_DIR "lib/orbisonic" CACHE STRING
  "Application folder: relative to the install prefix, or absolute")
set(ORBI_DIGIT_FONT_SOURCE "/usr/share/fonts/truetype/dseg/DSEG7Classic-Regular.ttf" CACHE FILEPATH
  "Font installed as Digit.ttf when the build has not produced one")

if(IS_ABSOLUTE "${ORBI_APP_DIR}")
  set(_orbi_app_dir_code "${ORBI_APP_DIR}")
else()
  set(_orbi_app_dir_code "\${CMAKE_INSTALL_PREFIX}/${ORBI_APP_DIR}")
endif()
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME orbisonic)

set(ORBI_APP_ID "io.github.orbisonic.Orbisonic")
set(ORBI_ICON_SIZES 16 24 32 48 64 128 256)
set(ORBI_ICON_FOLDERS_CODE "")

# Built with every build: the icon at every size from our SVG, and the
# manual pages compressed as Debian's policy wants them.
find_program(ORBI_RSVG_CONVERT rsvg-convert)
if(NOT ORBI_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found (package librsvg2-bin, scripts/install-deps.sh)")
endif()
find_program(ORBI_GZIP gzip REQUIRED)
set(_orbi_install_files "")
foreach(_size IN LISTS ORBI_ICON_SIZES)
  set(_png "${CMAKE_BINARY_DIR}/packaging/icons/${_size}x${_size}/${ORBI_APP_ID}.png")
  add_custom_command(OUTPUT "${_png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging/icons/${_size}x${_size}"
    COMMAND "${ORBI_RSVG_CONVERT}" -w ${_size} -h ${_size} -o "${_png}" "${CMAKE_SOURCE_DIR}/packaging/orbisonic.svg"
    DEPENDS "${CMAKE_SOURCE_DIR}/packaging/orbisonic.svg" VERBATIM)
  list(APPEND _orbi_install_files "${_png}")
endforeach()
foreach(_page orbisonic.1 orbisonic-render.1)
  add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/man/${_page}.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
    COMMAND sh -c "\"$1\" -9nc < \"$2\" > \"$3\"" sh "${ORBI_GZIP}" "${CMAKE_SOURCE_DIR}/man/${_page}"
            "${CMAKE_BINARY_DIR}/man/${_page}.gz"
    DEPENDS "${CMAKE_SOURCE_DIR}/man/${_page}" VERBATIM)
  list(APPEND _orbi_install_files "${CMAKE_BINARY_DIR}/man/${_page}.gz")
endforeach()
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  COMMAND sh -c "\"$1\" -9nc < \"$2\" > \"$3\"" sh "${ORBI_GZIP}" "${CMAKE_SOURCE_DIR}/packaging/changelog"
          "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  DEPENDS "${CMAKE_SOURCE_DIR}/packaging/changelog" VERBATIM)
list(APPEND _orbi_install_files "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_target(orbi_install_files ALL DEPENDS ${_orbi_install_files})
foreach(_size IN LISTS ORBI_ICON_SIZES)
  string(APPEND ORBI_ICON_FOLDERS_CODE " \"\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/${_size}x${_size}/apps\"")
endforeach()

# The folders this install is about to create, so that uninstall removes
# them again once empty, and only them. Recorded beside the manifest at the
# end, like the manifest without DESTDIR (uninstall adds it back).
install(CODE "
  set(_orbi_new_folders \"\")
  foreach(_dir \"${_orbi_app_dir_code}/media\" \"\${CMAKE_INSTALL_PREFIX}/share/applications\"
               \"\${CMAKE_INSTALL_PREFIX}/share/icons/hicolor/scalable/apps\"
               ${ORBI_ICON_FOLDERS_CODE}
               \"\${CMAKE_INSTALL_PREFIX}/share/mime/packages\" \"\${CMAKE_INSTALL_PREFIX}/bin\"
               \"\${CMAKE_INSTALL_PREFIX}/share/metainfo\" \"\${CMAKE_INSTALL_PREFIX}/share/man/man1\"
               \"\${CMAKE_INSTALL_PREFIX}/share/doc/orbisonic\")
    while(NOT IS_DIRECTORY \"\$ENV{DESTDIR}\${_dir}\" AND NOT _dir STREQUAL \"/\" AND NOT _dir STREQUAL \"\")
      list(APPEND _orbi_new_folders \"\${_dir}\")
      get_filename_component(_dir \"\${_dir}\" DIRECTORY)
    endwhile()
  endforeach()
")

set(_orbi_programs "")
foreach(_orbi_target Orbisonic Tempowarp Recorder Scopewin PhonoplexHelp orbisonic-render)
  if(TARGET ${_orbi_target})
    install(TARGETS ${_orbi_target} RUNTIME DESTINATION "${ORBI_APP_DIR}")
    list(APPEND _orbi_programs ${_orbi_target})
  endif()
endforeach()

# Digit.ttf: a link to Debian's DSEG7 Classic (fonts-dseg) when the build
# machine has it, so no copy of the font is shipped (relative when it stays
# under the same top folder, as Debian's policy asks); otherwise a copy of
# ORBI_DIGIT_FONT_SOURCE, when given.
install(CODE "
  set(_system \"${ORBI_DIGIT_FONT_SOURCE}\")
  set(_to \"${_orbi_app_dir_code}/Digit.ttf\")
  if(_system MATCHES \"^/usr/share/fonts/\" AND EXISTS \"\${_system}\")
    get_filename_component(_from \"\${_to}\" DIRECTORY)
    file(RELATIVE_PATH _rel \"\${_from}\" \"\${_system}\")
    string(REGEX MATCH \"^/[^/]+\" _top_font \"\${_system}\")
    string(REGEX MATCH \"^/[^/]+\" _top_app \"\${_from}\")
    if(NOT _top_font STREQUAL _top_app)
      set(_rel \"\${_system}\")
    endif()
    message(STATUS \"Installing: \$ENV{DESTDIR}\${_to} -> \${_rel}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${_from}\")
    file(REMOVE \"\$ENV{DESTDIR}\${_to}\")
    file(CREATE_LINK \"\${_rel}\" \"\$ENV{DESTDIR}\${_to}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_to}\")
  elseif(EXISTS \"\${_system}\")
    file(INSTALL DESTINATION \"${_orbi_app_dir_code}\" TYPE FILE RENAME Digit.ttf FILES \"\${_system}\")
  else()
    message(WARNING \"No font for Digit.ttf (install fonts-dseg)\")
  endif()
")

# Launchers on the PATH: links to the programs in the application folder
# (Orbisonic finds its workers beside its real file, /proc/self/exe).
foreach(_pair "orbisonic|Orbisonic" "orbisonic-render|orbisonic-render")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _link)
  list(GET _pair 1 _program)
  install(CODE "
    set(_to \"\${CMAKE_INSTALL_PREFIX}/bin/${_link}\")
    file(RELATIVE_PATH _rel \"\${CMAKE_INSTALL_PREFIX}/bin\" \"${_orbi_app_dir_code}/${_program}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${_to} -> \${_rel}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(REMOVE \"\$ENV{DESTDIR}\${_to}\")
    file(CREATE_LINK \"\${_rel}\" \"\$ENV{DESTDIR}\${_to}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_to}\")
  ")
endforeach()

# Media that the programs load from the application folder at run time.
install(DIRECTORY "${CMAKE_SOURCE_DIR}/assets/media/" DESTINATION "${ORBI_APP_DIR}" OPTIONAL)
# The demonstration song the build synthesises (tools/demosong.cpp); the open
# dialog starts in media/ the first time.
install(FILES "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/media/Orbisonic_Demo.wav" DESTINATION "${ORBI_APP_DIR}/media")

install(FILES "${CMAKE_SOURCE_DIR}/packaging/orbisonic.svg"
        DESTINATION share/icons/hicolor/scalable/apps RENAME ${ORBI_APP_ID}.svg)
foreach(_size IN LISTS ORBI_ICON_SIZES)
  install(FILES "${CMAKE_BINARY_DIR}/packaging/icons/${_size}x${_size}/${ORBI_APP_ID}.png"
          DESTINATION share/icons/hicolor/${_size}x${_size}/apps)
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/packaging/${ORBI_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${CMAKE_BINARY_DIR}/man/orbisonic.1.gz" "${CMAKE_BINARY_DIR}/man/orbisonic-render.1.gz"
        DESTINATION share/man/man1)
# The licence: copyright names it (Debian ships its text in common-licenses).
install(FILES "${CMAKE_SOURCE_DIR}/packaging/copyright" "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION share/doc/orbisonic)

# The menu entry names the installed programs by their absolute path, known
# only at install time (--prefix may change it): %APP_DIR% is filled in then.
set(ORBI_DESKTOP_ACTIONS "")
set(_orbi_action_ids "")
if("Scopewin" IN_LIST _orbi_programs)
  string(APPEND _orbi_action_ids "scope;")
  string(APPEND ORBI_DESKTOP_ACTIONS "\n[Desktop Action scope]\nName=Waveform Strip\nName[de]=Wellenform-Streifen\nExec=\"%APP_DIR%/Scopewin\"\n")
endif()
if("PhonoplexHelp" IN_LIST _orbi_programs)
  string(APPEND _orbi_action_ids "help;")
  string(APPEND ORBI_DESKTOP_ACTIONS "\n[Desktop Action help]\nName=User Guide\nName[de]=Benutzerhandbuch\nExec=\"%APP_DIR%/Phonoplex _Help\"\n")
endif()
if(_orbi_action_ids)
  set(ORBI_DESKTOP_ACTIONS "Actions=${_orbi_action_ids}\n${ORBI_DESKTOP_ACTIONS}")
endif()
configure_file("${CMAKE_SOURCE_DIR}/packaging/${ORBI_APP_ID}.desktop.in"
               "${CMAKE_BINARY_DIR}/packaging/${ORBI_APP_ID}.desktop.in" @ONLY)

install(CODE "
  file(READ \"${CMAKE_BINARY_DIR}/packaging/${ORBI_APP_ID}.desktop.in\" _entry)
  string(REPLACE \"%APP_DIR%\" \"${_orbi_app_dir_code}\" _entry \"\${_entry}\")
  set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications\")
  message(STATUS \"Installing: \${_dir}/${ORBI_APP_ID}.desktop\")
  file(MAKE_DIRECTORY \"\${_dir}\")
  file(WRITE \"\${_dir}/${ORBI_APP_ID}.desktop\" \"\${_entry}\")
  # The manifest lists paths without DESTDIR, as CMake records its own files.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/share/applications/${ORBI_APP_ID}.desktop\")
")

# The entry opens WAV files and play lists (*.phx, a type of our own).
install(FILES "${CMAKE_SOURCE_DIR}/packaging/orbisonic-playlist.xml" DESTINATION share/mime/packages)

# "Open With" needs the MIME and desktop caches rebuilt. Optional: without
# the tools the menu entry still works. A staged install (DESTDIR) is left
# alone: the package's own triggers rebuild the caches where it is installed.
# Uninstall.cmake rebuilds them again without our files.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    foreach(_pair \"update-mime-database|mime\" \"update-desktop-database|applications\")
      string(REPLACE \"|\" \";\" _pair \"\${_pair}\")
      list(GET _pair 0 _tool)
      list(GET _pair 1 _sub)
      find_program(_orbi_tool_path \"\${_tool}\" NO_CACHE)
      if(_orbi_tool_path)
        execute_process(COMMAND \"\${_orbi_tool_path}\" \"\${CMAKE_INSTALL_PREFIX}/share/\${_sub}\"
                        RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
        if(NOT _rc EQUAL 0)
          message(STATUS \"\${_tool} failed (\${_rc}); the file associations may lag\")
        endif()
      endif()
      unset(_orbi_tool_path)
    endforeach()
  endif()
")

# Named like the manifest CMake writes after this code.
install(CODE "
  if(CMAKE_INSTALL_COMPONENT)
    set(_record \"${CMAKE_BINARY_DIR}/install_folders_\${CMAKE_INSTALL_COMPONENT}.txt\")
  else()
    set(_record \"${CMAKE_BINARY_DIR}/install_folders.txt\")
  endif()
  if(EXISTS \"\${_record}\")
    file(STRINGS \"\${_record}\" _earlier)
    list(APPEND _orbi_new_folders \${_earlier})
  endif()
  list(REMOVE_DUPLICATES _orbi_new_folders)
  list(JOIN _orbi_new_folders \"\\n\" _text)
  file(WRITE \"\${_record}\" \"\${_text}\")
")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -DFOLDERS=${CMAKE_BINARY_DIR}/install_folders.txt -P ${CMAKE_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing what cmake --install installed"
  VERBATIM)
