# Configures and builds the source as a user does, with no options, and fails
# unless the program is linked statically: the default that gives the fastest
# start-up and a binary that runs on a device without a matching C++ runtime.
#
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D GENERATOR=... -D READELF=... -P default_build.cmake

file(REMOVE_RECURSE "${WORK_DIR}")
foreach(step "-S;${SOURCE_DIR};-B;${WORK_DIR};-G;${GENERATOR}" "--build;${WORK_DIR}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" ${step}
    RESULT_VARIABLE step_result
    OUTPUT_VARIABLE step_output
    ERROR_VARIABLE step_output
  )
  if(NOT step_result EQUAL 0)
    message(FATAL_ERROR "the default build failed at cmake ${step}:\n${step_output}")
  endif()
endforeach()

file(GLOB_RECURSE program "${WORK_DIR}/size-report")
execute_process(
  COMMAND "${READELF}" --program-headers ${program}
  OUTPUT_VARIABLE headers
  COMMAND_ERROR_IS_FATAL ANY
)
if(headers MATCHES "INTERP" OR NOT headers MATCHES "LOAD")
  message(FATAL_ERROR "the default build of ${program} is not linked statically:\n${headers}")
endif()
message("the default build of ${program} is linked statically")
