# Builds the program dynamically linked, as distributions do, makes its .deb
# and fails unless the .deb declares the C and C++ runtimes it needs and
# lintian finds no error or warning in it; skips where dpkg-deb or lintian is
# missing.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip(lintian dpkg-deb lintian)
file(REMOVE_RECURSE "${WORK_DIR}")
build_as_a_user("${SOURCE_DIR}" "${WORK_DIR}" -DCMAKE_BUILD_TYPE=Release -DSIZE_REPORT_STATIC=OFF)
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
lint_deb("${deb}")
