# Configures, builds and packages a clone of the working tree, makes a new
# commit with a later date, builds and packages again without reconfiguring,
# and fails unless the manual page and every packaged file carry the new
# commit's time (the change log's entries carry their own dates). Skips where SOURCE_DIR is not a git work tree.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()

file(REMOVE_RECURSE "${WORK_DIR}")
set(clone "${WORK_DIR}/clone")
clone_working_tree("${clone}")
set(commit "${git}" -c user.name=test -c user.email=test@example.org commit --quiet --allow-empty)

set(build "${WORK_DIR}/build")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${clone}" -B "${build}" OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
# 2030-01-01 00:00:00 UTC, later than any commit this test runs on.
set(later 1893456000)
foreach(round first second)
  if(round STREQUAL second)
    set(ENV{GIT_COMMITTER_DATE} "@${later} +0000")
    execute_process(COMMAND ${commit} -m "a later commit" WORKING_DIRECTORY "${clone}"
                    COMMAND_ERROR_IS_FATAL ANY)
    unset(ENV{GIT_COMMITTER_DATE})
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G External WORKING_DIRECTORY "${build}" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB package "${build}/*.tar.gz")
file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf ${package}
                WORKING_DIRECTORY "${WORK_DIR}/unpacked" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE packed LIST_DIRECTORIES false "${WORK_DIR}/unpacked/*")
foreach(file IN LISTS packed)
  file(TIMESTAMP "${file}" time "%s" UTC)
  if(NOT time STREQUAL later)
    message(FATAL_ERROR "${file} is dated ${time}, not the new commit's ${later}")
  endif()
endforeach()
file(GLOB_RECURSE manual "${WORK_DIR}/unpacked/*/size-report.1.gz")
execute_process(COMMAND gzip -dc ${manual} OUTPUT_VARIABLE manual_text COMMAND_ERROR_IS_FATAL ANY)
if(NOT manual_text MATCHES "\n\\.TH SIZE-REPORT 1 2030-01-01 ")
  message(FATAL_ERROR "the manual page is not dated by the new commit:\n${manual_text}")
endif()
message("a new commit re-dates the manual page and every packaged file")
