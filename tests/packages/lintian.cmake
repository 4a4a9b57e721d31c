# Makes the .deb of the build in BINARY_DIR and fails on any error or warning
# lintian finds in it; skips where lintian is not installed.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip(lintian lintian)
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_CPACK_COMMAND}" -G External -C "${CONFIG}" -B "${WORK_DIR}"
  WORKING_DIRECTORY "${BINARY_DIR}"
  COMMAND_ERROR_IS_FATAL ANY
  OUTPUT_QUIET
)
file(GLOB deb "${WORK_DIR}/*.deb")
lint_deb("${deb}")
