# Makes the release packages twice with the release workflow preset, from two
# copies of the source tree (its git history and the working tree's tracked
# files) in folders of different names, a second or more apart, the second
# under umask 077, another time zone and another locale, and compares
# the packages byte for byte and against their checksum files. Skips where
# SOURCE_DIR is not a git work tree.
include("${CMAKE_CURRENT_LIST_DIR}/package_support.cmake")
tracked_files_or_skip()

# The commit's time is what dates the packages here, not the caller's choice.
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE "${WORK_DIR}")
set(second_copy "${WORK_DIR}/second-copy/with a longer path")
set(copies "${WORK_DIR}/a" "${second_copy}")
foreach(copy IN LISTS copies)
  execute_process(
    COMMAND "${git}" clone --quiet --no-hardlinks "${SOURCE_DIR}" "${copy}/source"
    COMMAND_ERROR_IS_FATAL ANY
  )
  foreach(file IN LISTS tracked)
    if(EXISTS "${SOURCE_DIR}/${file}")
      get_filename_component(folder "${copy}/source/${file}" DIRECTORY)
      file(COPY "${SOURCE_DIR}/${file}" DESTINATION "${folder}")
    endif()
  endforeach()
  # As a maintainer makes a release; the second one under another umask,
  # time zone and locale.
  set(variation "")
  if(copy STREQUAL second_copy)
    set(ENV{TZ} "Asia/Tokyo")
    set(ENV{LC_ALL} "C.UTF-8")
    set(variation sh -c "umask 077 && exec \"$@\"" sh)
  endif()
  execute_process(
    COMMAND ${variation} "${CMAKE_COMMAND}" --workflow --preset release
    WORKING_DIRECTORY "${copy}/source"
    RESULT_VARIABLE release_result
    OUTPUT_VARIABLE release_output
    ERROR_VARIABLE release_output
  )
  if(NOT release_result EQUAL 0)
    message(FATAL_ERROR "cmake --workflow --preset release failed in ${copy}:\n${release_output}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
endforeach()

list(GET copies 0 first)
list(GET copies 1 second)
set(first "${first}/source/build/release")
set(second "${second}/source/build/release")
file(GLOB packages RELATIVE "${first}" "${first}/*.sha256")
if(NOT packages)
  message(FATAL_ERROR "no packages with checksum files in ${first}")
endif()
foreach(checksum_file IN LISTS packages)
  string(REGEX REPLACE "\\.sha256$" "" package "${checksum_file}")
  check_checksum_file("${first}/${package}")
  if(NOT EXISTS "${second}/${package}")
    message(FATAL_ERROR "the second copy made no ${package}")
  endif()
  file(SHA256 "${first}/${package}" first_digest)
  file(SHA256 "${second}/${package}" second_digest)
  file(READ "${first}/${checksum_file}" first_checksum)
  file(READ "${second}/${checksum_file}" second_checksum)
  if(NOT second_digest STREQUAL first_digest OR NOT second_checksum STREQUAL first_checksum)
    message(FATAL_ERROR "${package} differs between the two copies:\n"
                        "  ${first_digest}\n  ${second_digest}")
  endif()
  message("${package}: the same bytes from both copies, ${first_digest}")
endforeach()
