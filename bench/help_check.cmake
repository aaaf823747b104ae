# Every benchmark answers --help with its usage (status 0, a "usage:" line)
# and refuses a length that is not a positive number (status 2) instead of
# measuring nothing.
#   cmake -DBENCHES=a;b;c -DREFUSING=a;b -P help_check.cmake
foreach(b IN LISTS BENCHES)
  execute_process(COMMAND ${b} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "usage")
    message(FATAL_ERROR "${b} --help: status ${rc}\n${out}${err}")
  endif()
endforeach()
foreach(b IN LISTS REFUSING)
  execute_process(COMMAND ${b} 0 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "positive")
    message(FATAL_ERROR "${b} 0: status ${rc}, not 2\n${out}${err}")
  endif()
endforeach()
