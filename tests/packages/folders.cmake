# Runs the release workflow in clones of the working tree that sit in folders
# users have: with a space, a '#', brackets, letters beyond ASCII, and under a
# folder named like a build folder. Each must make the plain folder's
# packages, byte for byte; where rpmbuild cannot take the path, the .rpm
# alone is left out, saying why. Skips where SOURCE_DIR is not a git work
# tree.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()
unset(ENV{SOURCE_DATE_EPOCH})

# name | whether rpmbuild can work there
set(folders
  "plain|yes"
  "with a space|no"
  "hash#mark|yes"
  "[b]|yes"
  "é日本|yes"
  "builds/inside|yes"
)
find_program(rpmbuild rpmbuild NO_CACHE)
file(REMOVE_RECURSE "${WORK_DIR}")
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 4)
foreach(row IN LISTS folders)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 rpm_possible)
  set(source "${WORK_DIR}/${name}/size-report")
  clone_working_tree("${source}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --workflow --preset release
    WORKING_DIRECTORY "${source}"
    RESULT_VARIABLE workflow_result
    OUTPUT_VARIABLE workflow_output
    ERROR_VARIABLE workflow_output
  )
  if(NOT workflow_result EQUAL 0)
    message(FATAL_ERROR "in the folder '${name}' the release workflow failed:\n${workflow_output}")
  endif()
  set(packages "${source}/build/release")
  size_report_glob_escape("${packages}" pattern)
  file(GLOB made RELATIVE "${packages}" "${pattern}/*.sha256")
  list(TRANSFORM made REPLACE "\\.sha256$" "")
  foreach(package IN LISTS made)
    check_checksum_file("${packages}/${package}")
  endforeach()
  if(name STREQUAL "plain")
    set(expected "${made}")
    set(plain "${packages}")
    if(NOT expected MATCHES "\\.deb" OR NOT expected MATCHES "\\.tar\\.gz")
      message(FATAL_ERROR "the plain folder's packages are [${expected}]")
    endif()
    continue()
  endif()
  set(wanted "${expected}")
  if(rpm_possible STREQUAL "no" AND rpmbuild)
    list(FILTER wanted EXCLUDE REGEX "\\.rpm$")
    if(NOT workflow_output MATCHES "No \\.rpm beside the \\.deb: rpmbuild cannot work in a folder")
      message(FATAL_ERROR "in the folder '${name}' no .rpm was made, without saying why:\n${workflow_output}")
    endif()
  endif()
  if(NOT made STREQUAL wanted)
    message(FATAL_ERROR "in the folder '${name}' the packages are [${made}], not [${wanted}]")
  endif()
  foreach(package IN LISTS made)
    file(SHA256 "${packages}/${package}" digest)
    file(SHA256 "${plain}/${package}" plain_digest)
    if(NOT digest STREQUAL plain_digest)
      message(FATAL_ERROR "${package} made in the folder '${name}' differs from the plain folder's")
    endif()
  endforeach()
  message("in the folder '${name}': ${made}, as in the plain folder")
endforeach()
