# The Debian package, built from the same install rules as `cmake --install`:
#   cmake --build build && (cd build && cpack -G DEB)
#   -> build/orbisonic_<version>_amd64.deb and orbisonic-dbgsym_<version>_amd64.ddeb
# CPack rather than a debian/ folder: the package is exactly what the install
# test checks, with no second description of the files to keep in step.
# The binaries are stripped into the -dbgsym package (the build type must
# carry debug information), Depends comes from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orbisonic)
set(CPACK_PACKAGE_VENDOR "The Orbisonic developers")
set(CPACK_PACKAGE_CONTACT "The Orbisonic developers <orbisonic@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play sound that moves around your head")
set(CPACK_PACKAGE_DESCRIPTION
  "Orbisonic plays audio files, an audio CD, the microphone or the line input\n"
  "through a live tempo and pitch processor, while a ball travels a trajectory\n"
  "through a picture of a room and the stereo pan and volume follow it.\n"
  "orbisonic-render applies the same processing to a file offline.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orbisonic.github.io/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The display font is the system's (Digit.ttf links to it); the Qt plugins
# are loaded at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dseg, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The user's install records stay as they were (cmake/PackageRecords.cmake).
set(CPACK_ORBI_BUILD_DIR "${CMAKE_BINARY_DIR}")
file(WRITE "${CMAKE_BINARY_DIR}/packaging/records-save.cmake"
     "set(CPACK_ORBI_RECORDS save)\ninclude(\"${CMAKE_SOURCE_DIR}/cmake/PackageRecords.cmake\")\n")
file(WRITE "${CMAKE_BINARY_DIR}/packaging/records-restore.cmake"
     "set(CPACK_ORBI_RECORDS restore)\ninclude(\"${CMAKE_SOURCE_DIR}/cmake/PackageRecords.cmake\")\n")
set(CPACK_INSTALL_SCRIPTS "${CMAKE_BINARY_DIR}/packaging/records-save.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_BINARY_DIR}/packaging/records-restore.cmake")
include(CPack)
