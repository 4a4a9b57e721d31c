# Makes the source package from a clone of SOURCE_DIR whose working tree also
# holds untracked files and an uncommitted change, and fails unless it holds
# exactly the files of the commit, as committed, and nothing was written
# outside the build folder; then builds the unpacked tree with no git at
# all, whose packages must be the clone's, byte for byte (lintian-clean
# where lintian is installed). Skips where SOURCE_DIR is not a git work tree.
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
# Where an earlier version of the packaging unpacked the commit.
set(outside "/committed-sources")
set(outside_before OFF)
if(EXISTS "${outside}")
  set(outside_before ON)
endif()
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
if(EXISTS "${outside}" AND NOT outside_before)
  message(FATAL_ERROR "making the source package wrote ${outside}")
endif()
execute_process(COMMAND "${git}" log -1 --format=%ct WORKING_DIRECTORY "${clone}"
                OUTPUT_VARIABLE commit_time COMMAND_ERROR_IS_FATAL ANY)
file(READ "${top}/cmake/commit-time" packed_time)
if(NOT packed_time STREQUAL commit_time)
  message(FATAL_ERROR "the source package's cmake/commit-time reads [${packed_time}], not the "
                      "commit's time [${commit_time}]")
endif()
# git archive's own tar, as the release ships it: members root's, in name
# order, dated by the commit, whatever the builder's umask.
find_program(gzip gzip NO_CACHE)
if(gzip AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.19)
  get_filename_component(prefix "${top}" NAME)
  execute_process(COMMAND "${git}" -c tar.umask=0022 archive --format=tar "--prefix=${prefix}/" HEAD
                  COMMAND "${gzip}" -9n WORKING_DIRECTORY "${clone}" OUTPUT_FILE "${WORK_DIR}/archive.tar.gz"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 "${WORK_DIR}/archive.tar.gz" archived)
  file(SHA256 "${package}" packed_digest)
  if(NOT archived STREQUAL packed_digest)
    message(FATAL_ERROR "the source package is not git archive's tar of the commit, byte for byte")
  endif()
endif()
message("the source package holds exactly the commit's files, as committed")

# The clone's packages, and those of the unpacked tree built where no git is
# found: the same bytes.
foreach(tree IN ITEMS clone unpacked)
  if(tree STREQUAL "clone")
    set(build "${clone}/build")
  else()
    set(build "${WORK_DIR}/unpacked-build")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${top}" -B "${build}"
                            -DCMAKE_DISABLE_FIND_PACKAGE_Git=ON
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G External -B "${WORK_DIR}/${tree}-packages"
                  WORKING_DIRECTORY "${build}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB packages RELATIVE "${WORK_DIR}/clone-packages" "${WORK_DIR}/clone-packages/*.sha256")
if(NOT packages)
  message(FATAL_ERROR "the clone's build made no packages")
endif()
foreach(checksum_file IN LISTS packages)
  file(READ "${WORK_DIR}/clone-packages/${checksum_file}" from_clone)
  set(from_unpacked "")
  if(EXISTS "${WORK_DIR}/unpacked-packages/${checksum_file}")
    file(READ "${WORK_DIR}/unpacked-packages/${checksum_file}" from_unpacked)
  endif()
  if(NOT from_unpacked STREQUAL from_clone)
    message(FATAL_ERROR "built from the source package with no git, the packages differ from the "
                        "clone's:
${from_clone}${from_unpacked}")
  endif()
endforeach()
message("built from the source package with no git, the packages are the clone's")
find_program(lintian lintian NO_CACHE)
if(lintian)
  file(GLOB deb "${WORK_DIR}/unpacked-packages/*.deb")
  lint_deb("${deb}")
endif()
