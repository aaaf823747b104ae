# Runs every program with --help and --version, with no display, no sound
# server and an empty application folder:
#   cmake -DPROGRAMS=a;b -DVERSION=x.y.z -DSCRATCH=dir [-DOPTION_PROGRAMS=c;d] -P program_flags_check.cmake
# Each must print "<file name> <VERSION> - <what it is>" as its only line,
# nothing on stderr, exit 0, and leave the application folder untouched.
# The OPTION_PROGRAMS follow that line with one line per option at --help
# (each starting with "  -" after a "Usage:" line), and answer an unknown
# option or "--unknown" with exit 2, one line on stderr and nothing on stdout.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/app" "${SCRATCH}/runtime")
set(all ${PROGRAMS} ${OPTION_PROGRAMS})
list(LENGTH all count)
if(count LESS 7)
  message(FATAL_ERROR "expected seven programs, got: ${all}")
endif()
foreach(program IN LISTS PROGRAMS OPTION_PROGRAMS)
  get_filename_component(name "${program}" NAME)
  set(help_lines 1)
  if(program IN_LIST OPTION_PROGRAMS)
    set(help_lines 0)
  endif()
  foreach(flag --help --version)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env
              --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=XDG_SESSION_TYPE --unset=QT_QPA_PLATFORM
              "XDG_RUNTIME_DIR=${SCRATCH}/runtime" "PULSE_SERVER=unix:${SCRATCH}/no-such-server"
              "ORBISONIC_APP_DIR=${SCRATCH}/app" "ORBISONIC_SETTINGS=${SCRATCH}/app/settings.sqlite3"
              "${program}" ${flag}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
    if(NOT rc STREQUAL "0")
      message(FATAL_ERROR "'${name} ${flag}' exited with ${rc}:\n${out}${err}")
    endif()
    string(FIND "${out}" "${name} ${VERSION} - " at)
    string(REGEX MATCHALL "\n" newlines "${out}")
    list(LENGTH newlines lines)
    if(flag STREQUAL "--help" AND NOT help_lines)
      # The info line, "Usage: ...", then options only, one a line.
      if(NOT at EQUAL 0 OR NOT out MATCHES "^[^\n]+ - [^\n]+\nUsage: [^\n]+\n(  [^\n]+\n)+$"
         OR NOT out MATCHES "\n  --help " OR NOT out MATCHES "\n  --version " OR NOT out MATCHES "\n  -- ")
        message(FATAL_ERROR "'${name} --help' must print its line, a usage line and the options, printed:\n${out}")
      endif()
    elseif(NOT at EQUAL 0 OR NOT lines EQUAL 1 OR NOT out MATCHES "- [^\n]+\n$")
      message(FATAL_ERROR "'${name} ${flag}' must print one line '${name} ${VERSION} - ...', printed:\n${out}")
    endif()
    if(NOT err STREQUAL "")
      message(FATAL_ERROR "'${name} ${flag}' wrote to stderr:\n${err}")
    endif()
  endforeach()
endforeach()
foreach(program IN LISTS OPTION_PROGRAMS)
  get_filename_component(name "${program}" NAME)
  foreach(bad --unknown -q)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
              "XDG_RUNTIME_DIR=${SCRATCH}/runtime" "ORBISONIC_APP_DIR=${SCRATCH}/app"
              "ORBISONIC_SETTINGS=${SCRATCH}/app/settings.sqlite3" "${program}" ${bad} a.wav b.wav
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
    string(REGEX MATCHALL "\n" newlines "${err}")
    list(LENGTH newlines lines)
    if(NOT rc STREQUAL "2" OR NOT out STREQUAL "" OR NOT lines EQUAL 1 OR NOT err MATCHES "^${name}: [^\n]*${bad}")
      message(FATAL_ERROR "'${name} ${bad}' must exit 2 with one line on stderr; got ${rc}:\n${out}${err}")
    endif()
  endforeach()
endforeach()
file(GLOB touched "${SCRATCH}/app/*")
if(touched)
  message(FATAL_ERROR "--help/--version touched the application folder: ${touched}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
