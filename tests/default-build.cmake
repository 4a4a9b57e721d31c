# Configures and builds the source as a user does, with no options, and fails
# unless the program is linked statically: the default that gives the fastest
# start-up and a binary that runs on a device without a matching C++ runtime.
#
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D GENERATOR=... -D READELF=... -P default-build.cmake

include("${CMAKE_CURRENT_LIST_DIR}/support/checks.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
build_as_a_user("${SOURCE_DIR}" "${WORK_DIR}" -G "${GENERATOR}")

set(program "${WORK_DIR}/size-report")
execute_process(
  COMMAND "${READELF}" --program-headers ${program}
  OUTPUT_VARIABLE headers
  COMMAND_ERROR_IS_FATAL ANY
)
if(headers MATCHES "INTERP" OR NOT headers MATCHES "LOAD")
  message(FATAL_ERROR "the default build of ${program} is not linked statically:\n${headers}")
endif()
message("the default build of ${program} is linked statically")
