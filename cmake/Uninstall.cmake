# Removes what an install recorded: every file of its manifest, then the
# folders it created (install_folders*.txt) that are now empty, deepest first.
#   cmake -DMANIFEST=build/install_manifest.txt -DFOLDERS=build/install_folders.txt -P Uninstall.cmake
# The target `uninstall` runs it on the build's own records. The records hold
# paths without DESTDIR; the DESTDIR of this run is put in front of each.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} does not exist (no cmake --install from this build)")
endif()

file(STRINGS "${MANIFEST}" files)
foreach(f IN LISTS files)
  set(f "$ENV{DESTDIR}${f}")
  if(EXISTS "${f}" OR IS_SYMLINK "${f}")
    message(STATUS "Uninstalling: ${f}")
    file(REMOVE "${f}")
    if(EXISTS "${f}" OR IS_SYMLINK "${f}")
      message(FATAL_ERROR "Cannot remove ${f}")
    endif()
  else()
    message(STATUS "Already gone: ${f}")
  endif()
endforeach()

if(EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" folders)
  # A folder sorts after its parent: descending order empties children first.
  list(SORT folders ORDER DESCENDING)
  foreach(dir IN LISTS folders)
    set(dir "$ENV{DESTDIR}${dir}")
    if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
      file(GLOB entries LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
      if(entries)
        message(STATUS "Kept (not empty): ${dir}")
      else()
        message(STATUS "Removing folder: ${dir}")
        file(REMOVE_RECURSE "${dir}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${FOLDERS}")
endif()
