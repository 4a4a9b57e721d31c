# Configures and builds the source as a user does with a multi-config
# generator (Ninja Multi-Config) and no options, and fails unless the program
# lands at the build folder's top, prints the report, and is the optimised
# build, without debug information. Skips where ninja is missing.
#
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D READELF=... -P multi-config-build.cmake
include("${CMAKE_CURRENT_LIST_DIR}/support/checks.cmake")
tools_or_skip(ninja-build ninja)
file(REMOVE_RECURSE "${WORK_DIR}")
build_as_a_user("${SOURCE_DIR}" "${WORK_DIR}" -G "Ninja Multi-Config")

set(program "${WORK_DIR}/size-report")
execute_process(COMMAND "${program}" RESULT_VARIABLE run_result OUTPUT_VARIABLE report)
if(NOT run_result EQUAL 0 OR NOT report MATCHES "^Character sizeof = 1\n")
  message(FATAL_ERROR "${program} gave status ${run_result} and printed:\n${report}")
endif()
execute_process(COMMAND "${READELF}" --section-headers "${program}" OUTPUT_VARIABLE sections
                RESULT_VARIABLE readelf_result)
if(NOT readelf_result EQUAL 0 OR sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "${program} is not the optimised build: it carries debug information")
endif()
message("the multi-config build gives the optimised ${program}, which prints the report")
