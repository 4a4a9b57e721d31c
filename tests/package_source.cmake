# Makes the source package of the build in BINARY_DIR and compares its files
# with those git tracks in SOURCE_DIR; skips where that is not a git work tree.
include("${CMAKE_CURRENT_LIST_DIR}/package_support.cmake")
tracked_files_or_skip()

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_CPACK_COMMAND}" --config CPackSourceConfig.cmake -B "${WORK_DIR}"
  WORKING_DIRECTORY "${BINARY_DIR}"
  COMMAND_ERROR_IS_FATAL ANY
  OUTPUT_QUIET
)
file(GLOB package "${WORK_DIR}/*.tar.gz")
list(LENGTH package package_count)
if(NOT package_count EQUAL 1)
  message(FATAL_ERROR "expected one source .tar.gz, found [${package}]")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar xf "${package}"
  WORKING_DIRECTORY "${WORK_DIR}/unpacked"
  COMMAND_ERROR_IS_FATAL ANY
)
file(GLOB top "${WORK_DIR}/unpacked/*")
file(GLOB_RECURSE packed RELATIVE "${top}" LIST_DIRECTORIES false "${top}/*")
list(SORT packed)
if(NOT packed STREQUAL tracked)
  list(JOIN packed "\n  " shown_packed)
  list(JOIN tracked "\n  " shown_tracked)
  message(FATAL_ERROR "the source package holds\n  ${shown_packed}\nbut git tracks\n  ${shown_tracked}")
endif()
