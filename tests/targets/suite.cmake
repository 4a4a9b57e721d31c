# The behaviour suite against the program from the package, under the
# target's emulator, with the target's sizes rather than those of the
# compiler that built the suite.
#   cmake -D WORK_DIR=... -D "EXPECTED=<nine values>" -D SUITE=<test program> -P suite.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_earlier_phases(probed packaged)

list(JOIN EXPECTED "," sizes)
start_wine_server()
execute_process(
  COMMAND "${SUITE}" "--sizes=${sizes}" "--system=${target_system}" ${target_emulator}
          "${target_program}"
  RESULT_VARIABLE suite_result
)
stop_wine_server()
if(NOT suite_result EQUAL 0)
  message(FATAL_ERROR "the behaviour suite failed under the target's emulator (${suite_result})")
endif()
