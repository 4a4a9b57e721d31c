# What SOURCE_DATE_EPOCH may hold, configured, built and packaged in a clone
# of the working tree: a word or a date after 2106 stops configuring, naming
# the variable; an empty one counts as unset, dating the packages by the
# commit; a date ten days ahead of the clock gives the same packages, .rpm
# too, at every cpack. And a commit dated after 2106 stops configuring.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()
file(REMOVE_RECURSE "${WORK_DIR}")
set(source "${WORK_DIR}/source")
clone_working_tree("${source}")
execute_process(COMMAND "${git}" log -1 --format=%ct WORKING_DIRECTORY "${source}"
                OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(TIMESTAMP now "%s" UTC)
math(EXPR ahead "${now} + 10 * 86400")

# Configures, builds and packages (all kinds, twice where `twice`) into
# `build`, setting `result` and `output`.
function(package_with epoch build twice)
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  file(MAKE_DIRECTORY "${build}")
  set(output "")
  set(result 0)
  set(rounds first)
  if(twice)
    list(APPEND rounds second)
  endif()
  foreach(step "${CMAKE_COMMAND};-S;${source};-B;${build}" "${CMAKE_COMMAND};--build;${build}"
               ${rounds})
    if(step STREQUAL "first" OR step STREQUAL "second")
      if(step STREQUAL "second")
        file(GLOB first_packages "${build}/*.sha256")
        file(MAKE_DIRECTORY "${build}/first")
        file(COPY ${first_packages} DESTINATION "${build}/first")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
      endif()
      set(step "${CMAKE_CPACK_COMMAND}")
    endif()
    execute_process(COMMAND ${step} WORKING_DIRECTORY "${build}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE step_output ERROR_VARIABLE step_output)
    string(APPEND output "${step_output}")
    if(NOT result EQUAL 0)
      break()
    endif()
  endforeach()
  unset(ENV{SOURCE_DATE_EPOCH})
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# A word, or a date after 2106, which rpm's build time would wrap round.
foreach(refused IN ITEMS yesterday 4294967296)
  package_with(${refused} "${WORK_DIR}/refused-${refused}" OFF)
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(result EQUAL 0 OR NOT said MATCHES "SOURCE_DATE_EPOCH is '${refused}', not a count of seconds")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH=${refused} gave status ${result}:\n${output}")
  endif()
  message("SOURCE_DATE_EPOCH=${refused} stops configuring, naming it")
endforeach()

package_with("" "${WORK_DIR}/empty" OFF)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "an empty SOURCE_DATE_EPOCH failed:\n${output}")
endif()
file(GLOB package "${WORK_DIR}/empty/*.tar.gz")
file(MAKE_DIRECTORY "${WORK_DIR}/empty/unpacked")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf ${package}
                WORKING_DIRECTORY "${WORK_DIR}/empty/unpacked" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE packed "${WORK_DIR}/empty/unpacked/*")
foreach(file IN LISTS packed)
  file(TIMESTAMP "${file}" time "%s" UTC)
  if(NOT time STREQUAL commit_time)
    message(FATAL_ERROR "with an empty SOURCE_DATE_EPOCH, ${file} is dated ${time}, not the "
                        "commit's ${commit_time}")
  endif()
endforeach()
message("an empty SOURCE_DATE_EPOCH counts as unset: the commit dates the packages")

package_with("${ahead}" "${WORK_DIR}/ahead" ON)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "SOURCE_DATE_EPOCH ten days ahead failed:\n${output}")
endif()
file(GLOB checksum_files "${WORK_DIR}/ahead/first/*.sha256")
foreach(checksum_file IN LISTS checksum_files)
  get_filename_component(name "${checksum_file}" NAME)
  file(READ "${checksum_file}" first)
  file(READ "${WORK_DIR}/ahead/${name}" second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "with SOURCE_DATE_EPOCH ten days ahead, two cpacks made two packages:\n"
                        "${first}${second}")
  endif()
endforeach()
message("with SOURCE_DATE_EPOCH ten days ahead, two cpacks make the same packages")

execute_process(COMMAND "${CMAKE_COMMAND}" -E env "GIT_COMMITTER_DATE=@4294967296 +0000"
                        "${git}" -c user.name=Tester -c user.email=tester@example.org commit --quiet
                        --allow-empty -m "Dated after 2106"
                WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)
package_with("" "${WORK_DIR}/after-2106" OFF)
string(REGEX REPLACE "[ \n]+" " " said "${output}")
if(result EQUAL 0 OR NOT said MATCHES "the commit's time, 4294967296, is after 2106-02-07")
  message(FATAL_ERROR "a commit dated after 2106 gave status ${result}:\n${output}")
endif()
message("a commit dated after 2106 stops configuring, naming its time")
