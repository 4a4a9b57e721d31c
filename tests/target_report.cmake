# Builds size-report for one target in a clean folder, runs it (under the
# toolchain's emulator for a foreign target), compares the whole report with
# the expected one, and checks the .deb is marked for the target.
#
#   cmake -D SOURCE_DIR=... -D BINARY_DIR=... -D GENERATOR=... -D TOOLCHAIN=<file or empty>
#         -D DEBIAN_ARCH=... -D "EXPECTED=<nine values>" -P target_report.cmake
#
# A toolchain that is not installed makes the test skip, unless the
# environment sets SIZE_REPORT_REQUIRE_TARGETS, where it fails instead.

function(skip reason)
  if("$ENV{SIZE_REPORT_REQUIRE_TARGETS}")
    message(FATAL_ERROR "toolchain not available, and SIZE_REPORT_REQUIRE_TARGETS is set: ${reason}")
  endif()
  message("size-report target skipped: ${reason}")
endfunction()

set(labels "Character" "Bool" "Integer" "Float" "Double" "Short" "Long" "String" "String")
set(expected "")
foreach(label value IN ZIP_LISTS labels EXPECTED)
  string(APPEND expected "${label} sizeof = ${value}\n")
endforeach()

set(build_options -DBUILD_TESTING=OFF)
set(CMAKE_CROSSCOMPILING_EMULATOR "")
if(TOOLCHAIN)
  list(APPEND build_options --toolchain "${TOOLCHAIN}")
  include("${TOOLCHAIN}")

  # Ask the toolchain to build a program that uses the standard library: a
  # missing compiler, C++ library or emulator is a missing toolchain, not a
  # fault of size-report.
  find_program(compiler NAMES "${CMAKE_CXX_COMPILER}" NO_CACHE)
  if(NOT compiler)
    skip("no ${CMAKE_CXX_COMPILER}")
    return()
  endif()
  file(MAKE_DIRECTORY "${BINARY_DIR}")
  file(WRITE "${BINARY_DIR}/probe.cpp" "#include <string>\nint main() { return std::string(\"a\").size() == 1 ? 0 : 1; }\n")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_INIT} ${CMAKE_EXE_LINKER_FLAGS_INIT}")
  execute_process(
    COMMAND "${compiler}" ${flags} "${BINARY_DIR}/probe.cpp" -o "${BINARY_DIR}/probe"
    RESULT_VARIABLE probe_result
    OUTPUT_VARIABLE probe_output
    ERROR_VARIABLE probe_output
  )
  if(NOT probe_result EQUAL 0)
    list(JOIN flags " " shown_flags)
    skip("${CMAKE_CXX_COMPILER} ${shown_flags} cannot build a C++ program:\n${probe_output}")
    return()
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
    find_program(emulator_path NAMES "${emulator}" NO_CACHE)
    if(NOT emulator_path)
      skip("no ${emulator} to run the foreign binary")
      return()
    endif()
  endif()
endif()

file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
  COMMAND "${CMAKE_CTEST_COMMAND}" --build-and-test "${SOURCE_DIR}" "${BINARY_DIR}"
          --build-generator "${GENERATOR}" --build-options ${build_options}
  RESULT_VARIABLE build_result
  OUTPUT_VARIABLE build_output
  ERROR_VARIABLE build_output
)
if(NOT build_result EQUAL 0)
  message(FATAL_ERROR "building for this target failed:\n${build_output}")
endif()

execute_process(
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${BINARY_DIR}/size-report"
  RESULT_VARIABLE run_result
  OUTPUT_VARIABLE report
  ERROR_VARIABLE run_errors
)
if(NOT run_result EQUAL 0 OR NOT run_errors STREQUAL "" OR NOT report STREQUAL expected)
  message(FATAL_ERROR "exit status ${run_result}, standard error [${run_errors}]\n"
                      "expected report:\n${expected}\ngot:\n${report}")
endif()
message("report as expected:\n${report}")

execute_process(
  COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB
  WORKING_DIRECTORY "${BINARY_DIR}"
  RESULT_VARIABLE package_result
  OUTPUT_VARIABLE package_output
  ERROR_VARIABLE package_output
)
file(GLOB package "${BINARY_DIR}/*.deb")
if(NOT package_result EQUAL 0 OR NOT package)
  message(FATAL_ERROR "cpack made no .deb:\n${package_output}")
endif()
execute_process(
  COMMAND dpkg-deb --field "${package}" Architecture
  OUTPUT_VARIABLE package_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY
)
if(NOT package_arch STREQUAL DEBIAN_ARCH)
  message(FATAL_ERROR "the .deb is for '${package_arch}', not '${DEBIAN_ARCH}'")
endif()
message("package ${package} is for ${package_arch}")
