# Runs a sound test with no server named: it must end with the skip code 77
# (ctest: "skipped"), not 0 ("passed").
#   cmake -DTEST=path/to/test -P expect_skip.cmake
set(ENV{PULSE_SERVER} "")
unset(ENV{ORBI_SOUND_SERVERS_DIR})
execute_process(COMMAND ${TEST} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 77)
  message(FATAL_ERROR "${TEST} without a server ended with ${rc}, not 77:\n${out}${err}")
endif()
message(STATUS "skipped as expected")
