# Builds the project as Debian builds its packages: a clone with the minimal
# debian/ beside this script (debhelper's cmake build system, dpkg-buildflags'
# every hardening flag, developer mode), built by dpkg-buildpackage, whose
# plain dh_auto_test runs the developer build's tests (the first tier: the
# program's and its suite's, which the distribution's flags change) with
# those flags in the environment; then blhc must find every compile and
# link of the build in its log carrying them. Skips where debhelper, dpkg-dev or blhc is missing.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()
tools_or_skip("debhelper dpkg-dev blhc" dh dpkg-buildpackage blhc)
file(REMOVE_RECURSE "${WORK_DIR}")
set(source "${WORK_DIR}/size-report")
clone_working_tree("${source}")
file(COPY "${CMAKE_CURRENT_LIST_DIR}/debian" DESTINATION "${source}")
execute_process(COMMAND "${git}" add debian WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${git}" -c user.name=test -c user.email=test@example.org commit --quiet
                        -m "A distribution's build" WORKING_DIRECTORY "${source}" COMMAND_ERROR_IS_FATAL ANY)

cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
set(log "${WORK_DIR}/size-report.build")
message("dpkg-buildpackage -us -uc -b in ${source}, its log in ${log}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_OPTIONS=parallel=${cores}"
          "${dpkg_buildpackage}" -us -uc -b
  WORKING_DIRECTORY "${source}"
  OUTPUT_FILE "${log}.output" ERROR_FILE "${log}.errors"
  RESULT_VARIABLE built)
# The log begins as a buildd's does, with the build's options: blhc looks
# that many lines ahead (twice the jobs; else ten) for the command of each
# "Building" line, which the parallel jobs' lines push further down.
file(READ "${log}.output" output)
file(READ "${log}.errors" errors)
file(WRITE "${log}" "DEB_BUILD_OPTIONS=parallel=${cores}\n${output}${errors}")
if(NOT built EQUAL 0)
  file(READ "${log}" said)
  string(LENGTH "${said}" length)
  if(length GREATER 20000)
    math(EXPR start "${length} - 20000")
    string(SUBSTRING "${said}" ${start} -1 said)
  endif()
  message(FATAL_ERROR "dpkg-buildpackage failed (${built}); the end of its log:\n${said}")
endif()
# The suite's own builds (a cross target's, a package check's), whose lines
# ctest's verbose output begins with their test's number, take their own
# flags, as they would in any build.
execute_process(COMMAND "${blhc}" --ignore-line "[0-9]+: .*" "${log}" RESULT_VARIABLE clean
                OUTPUT_VARIABLE findings ERROR_VARIABLE findings)
if(NOT clean EQUAL 0)
  message(FATAL_ERROR "blhc finds the build's flags missing from its log:\n${findings}")
endif()
message("dpkg-buildpackage passed the suite under dh_auto_test; blhc finds every flag in its log")
