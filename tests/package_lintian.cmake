# Makes the .deb of the build in BINARY_DIR and fails on any error or warning
# lintian finds in it; skips where lintian is not installed.
find_program(lintian lintian NO_CACHE)
if(NOT lintian)
  message("size-report check skipped: no lintian here (on Debian, apt-get install lintian)")
  return()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB -C "${CONFIG}" -B "${WORK_DIR}"
  WORKING_DIRECTORY "${BINARY_DIR}"
  COMMAND_ERROR_IS_FATAL ANY
  OUTPUT_QUIET
)
file(GLOB deb "${WORK_DIR}/*.deb")
execute_process(
  COMMAND "${lintian}" --fail-on error,warning --info "${deb}"
  RESULT_VARIABLE lintian_result
)
if(NOT lintian_result EQUAL 0)
  message(FATAL_ERROR "lintian finds errors or warnings in ${deb}")
endif()
