# Builds the program dynamically linked, as distributions do, makes its .deb
# and fails unless the .deb declares the C and C++ runtimes it needs and
# lintian finds no error or warning in it; skips where dpkg-deb or lintian is
# missing.
find_program(dpkg_deb dpkg-deb NO_CACHE)
find_program(lintian lintian NO_CACHE)
if(NOT dpkg_deb OR NOT lintian)
  message("size-report check skipped: no dpkg-deb or lintian here (on Debian, apt-get install lintian)")
  return()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
foreach(step "-S;${SOURCE_DIR};-B;${WORK_DIR};-DCMAKE_BUILD_TYPE=Release;-DSIZE_REPORT_STATIC=OFF"
             "--build;${WORK_DIR}")
  execute_process(COMMAND "${CMAKE_COMMAND}" ${step} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB WORKING_DIRECTORY "${WORK_DIR}" OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB deb "${WORK_DIR}/*.deb")
execute_process(COMMAND "${dpkg_deb}" --field ${deb} Depends OUTPUT_VARIABLE depends
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(runtime libc6 libstdc\\+\\+6)
  if(NOT depends MATCHES "(^|, )${runtime}( |,|$)")
    message(FATAL_ERROR "the dynamic build's .deb depends on [${depends}], not on ${runtime}")
  endif()
endforeach()
message("the dynamic build's .deb depends on ${depends}")
execute_process(COMMAND "${lintian}" --fail-on error,warning ${deb} RESULT_VARIABLE lintian_result)
if(NOT lintian_result EQUAL 0)
  message(FATAL_ERROR "lintian finds errors or warnings in ${deb}")
endif()
