# Makes the source package from a clone of SOURCE_DIR whose working tree also
# holds untracked files and an uncommitted change, and fails unless it holds
# exactly the files of the commit, as committed; skips where SOURCE_DIR is
# not a git work tree.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()

file(REMOVE_RECURSE "${WORK_DIR}")
set(clone "${WORK_DIR}/clone")
clone_working_tree("${clone}")
execute_process(COMMAND "${git}" ls-files WORKING_DIRECTORY "${clone}"
                OUTPUT_VARIABLE committed COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" committed "${committed}")
string(REPLACE "\n" ";" committed "${committed}")
list(SORT committed)
file(READ "${clone}/README.md" committed_readme)
file(WRITE "${clone}/notes.txt" "a developer's notes\n")
file(WRITE "${clone}/.vscode/settings.json" "{}\n")
file(WRITE "${clone}/CMakeUserPresets.json" "{}\n")
file(APPEND "${clone}/README.md" "an uncommitted change\n")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${clone}" -B "${clone}/build" OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${CMAKE_CPACK_COMMAND}" --config CPackSourceConfig.cmake -B "${WORK_DIR}/package"
  WORKING_DIRECTORY "${clone}/build"
  COMMAND_ERROR_IS_FATAL ANY
  OUTPUT_QUIET
)
file(GLOB package "${WORK_DIR}/package/*.tar.gz")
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
file(GLOB top LIST_DIRECTORIES true "${WORK_DIR}/unpacked/*")
if(NOT IS_DIRECTORY "${top}")
  message(FATAL_ERROR "the source package has no top folder: [${top}]")
endif()
file(GLOB_RECURSE packed RELATIVE "${top}" LIST_DIRECTORIES false "${top}/*")
list(SORT packed)
if(NOT packed STREQUAL committed)
  list(JOIN packed "\n  " shown_packed)
  list(JOIN committed "\n  " shown_committed)
  message(FATAL_ERROR "the source package holds\n  ${shown_packed}\nbut the commit has\n  ${shown_committed}")
endif()
file(READ "${top}/README.md" packed_readme)
if(NOT packed_readme STREQUAL committed_readme)
  message(FATAL_ERROR "the source package holds the working tree's README.md, not the commit's")
endif()
message("the source package holds exactly the commit's files, as committed")
