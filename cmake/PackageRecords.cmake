# CPack installs through the build's own install script, which writes the
# records of an install (install_manifest.txt, install_folders.txt) into the
# build folder: they would then name the package's staging files, and the
# `uninstall` target would lose the user's own install. Run by CPack before
# its install (ORBI_RECORDS=save) and after it (restore).
foreach(record install_manifest.txt install_folders.txt)
  set(file "${CPACK_ORBI_BUILD_DIR}/${record}")
  set(saved "${CPACK_ORBI_BUILD_DIR}/cpack-saved-${record}")
  set(absent "${saved}.absent")
  if(CPACK_ORBI_RECORDS STREQUAL "save")
    file(REMOVE "${saved}" "${absent}")
    if(EXISTS "${file}")
      file(COPY_FILE "${file}" "${saved}")
    else()
      file(TOUCH "${absent}")
    endif()
  elseif(EXISTS "${absent}")
    file(REMOVE "${file}" "${absent}")
  elseif(EXISTS "${saved}")
    file(RENAME "${saved}" "${file}")
  endif()
endforeach()
