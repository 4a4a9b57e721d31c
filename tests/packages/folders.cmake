# Runs the release workflow in clones of the working tree that sit in folders
# users have: with a space, brackets, shell quotes, letters beyond ASCII (in
# the C locale, as a login without a LANG has), and under a folder named like
# a build folder (a ';' or a '#', which CMake cannot take, is refused:
# refused-paths). Each must make the plain folder's packages, byte
# for byte. Skips where SOURCE_DIR is not a git work tree.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()
set(ENV{LC_ALL} C)

set(folders "plain" "with a space" "[b]" "it's (\$HOME)" "é日本" "builds/inside")
file(REMOVE_RECURSE "${WORK_DIR}")
# The links cpack makes for these folders go with the check's own files.
if(WORK_DIR MATCHES "${size_report_plain_path}")
  file(MAKE_DIRECTORY "${WORK_DIR}/tmp")
  set(ENV{TMPDIR} "${WORK_DIR}/tmp")
endif()
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 4)
foreach(name IN LISTS folders)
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
  packages_in("${packages}" made)
  foreach(package IN LISTS made)
    check_checksum_file("${packages}/${package}")
  endforeach()
  if(name STREQUAL "plain")
    set(plain_packages "${made}")
    set(plain_folder "${packages}")
    if(NOT plain_packages MATCHES "\\.deb" OR NOT plain_packages MATCHES "\\.tar\\.gz")
      message(FATAL_ERROR "the plain folder's packages are [${plain_packages}]")
    endif()
    continue()
  endif()
  if(NOT made STREQUAL plain_packages)
    message(FATAL_ERROR "in the folder '${name}' the packages are [${made}], not [${plain_packages}]")
  endif()
  foreach(package IN LISTS made)
    file(SHA256 "${packages}/${package}" digest)
    file(SHA256 "${plain_folder}/${package}" plain_digest)
    if(NOT digest STREQUAL plain_digest)
      message(FATAL_ERROR "${package} made in the folder '${name}' differs from the plain folder's")
    endif()
  endforeach()
  message("in the folder '${name}': ${made}, as in the plain folder")
endforeach()
