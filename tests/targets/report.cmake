# The program from the package, under the target's emulator, prints the
# table's report for the target, and nothing on stderr.
#   cmake -D WORK_DIR=... -D "EXPECTED=<nine values>" -P report.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_earlier_phases(probed packaged)

expected_report("${EXPECTED}" expected)
start_wine_server()
execute_process(
  COMMAND ${target_emulator} "${target_program}"
  RESULT_VARIABLE run_result
  OUTPUT_VARIABLE report
  ERROR_VARIABLE run_errors
)
stop_wine_server()
if(NOT run_result EQUAL 0 OR NOT run_errors STREQUAL "" OR NOT report STREQUAL expected)
  message(FATAL_ERROR "exit status ${run_result}, standard error [${run_errors}]\n"
                      "expected report:\n${expected}\ngot:\n${report}")
endif()
# (execute_process folds CR LF into LF; the bytes themselves are the suite's
# to check.)
message("report as expected:\n${report}")
