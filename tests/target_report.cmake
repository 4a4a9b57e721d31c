# Builds size-report for one target in a clean folder and installs it there,
# then runs the installed program (under the toolchain's emulator for a
# foreign target): its whole report against the expected one, the behaviour
# suite against it, and the package's mark for the target.
#
#   cmake -D SOURCE_DIR=... -D BINARY_DIR=... -D GENERATOR=... -D TOOLCHAIN=<file or empty>
#         -D DEBIAN_ARCH=<architecture or -> -D "EXPECTED=<nine values>" -D SUITE=<test program>
#         -P target_report.cmake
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

set(build_options -DCMAKE_BUILD_TYPE=Release)
set(CMAKE_CROSSCOMPILING_EMULATOR "")
set(CMAKE_SYSTEM_NAME "${CMAKE_HOST_SYSTEM_NAME}")
if(TOOLCHAIN)
  list(APPEND build_options "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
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

  # Every command the emulator line names (not its options, paths or
  # VAR=value settings) must be here; the first is given by its full path,
  # since the suite starts it without a search.
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    if(NOT word MATCHES "^-|=|/")
      find_program(command_path NAMES "${word}" NO_CACHE)
      if(NOT command_path)
        skip("no ${word} to run the foreign binary")
        return()
      endif()
      if(NOT emulator)
        set(word "${command_path}")
      endif()
      unset(command_path)
    endif()
    list(APPEND emulator "${word}")
  endforeach()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})
endif()

# The program as a user gets it: built in Release under any generator, then
# installed, so that its path does not depend on the generator's layout.
file(REMOVE_RECURSE "${BINARY_DIR}")
set(prefix "${BINARY_DIR}/prefix")
foreach(step
    "-S;${SOURCE_DIR};-B;${BINARY_DIR};-G;${GENERATOR};${build_options}"
    "--build;${BINARY_DIR};--config;Release"
    "--install;${BINARY_DIR};--config;Release;--prefix;${prefix}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" ${step}
    RESULT_VARIABLE step_result
    OUTPUT_VARIABLE step_output
    ERROR_VARIABLE step_output
  )
  if(NOT step_result EQUAL 0)
    message(FATAL_ERROR "building for this target failed at cmake ${step}:\n${step_output}")
  endif()
endforeach()
file(GLOB program "${prefix}/bin/size-report*")
list(LENGTH program program_count)
if(NOT program_count EQUAL 1)
  message(FATAL_ERROR "expected one program in ${prefix}/bin, found [${program}]")
endif()

if(size_report_emulator_setup)
  execute_process(COMMAND ${size_report_emulator_setup} OUTPUT_QUIET ERROR_QUIET)
endif()

execute_process(
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${program}"
  RESULT_VARIABLE run_result
  OUTPUT_VARIABLE report
  ERROR_VARIABLE run_errors
)
if(NOT run_result EQUAL 0 OR NOT run_errors STREQUAL "" OR NOT report STREQUAL expected)
  message(FATAL_ERROR "exit status ${run_result}, standard error [${run_errors}]\n"
                      "expected report:\n${expected}\ngot:\n${report}")
endif()
message("report as expected:\n${report}")
# (execute_process folds CR LF into LF; the bytes themselves are the suite's
# to check.)

# The behaviour suite, with this target's sizes rather than those of the
# compiler that built the suite.
list(JOIN EXPECTED "," sizes)
execute_process(
  COMMAND "${SUITE}" "--sizes=${sizes}" "--system=${CMAKE_SYSTEM_NAME}"
          ${CMAKE_CROSSCOMPILING_EMULATOR} "${program}"
  RESULT_VARIABLE suite_result
  OUTPUT_VARIABLE suite_output
  ERROR_VARIABLE suite_output
)
message("${suite_output}")
if(NOT suite_result EQUAL 0)
  message(FATAL_ERROR "the behaviour suite failed for this target")
endif()

if(DEBIAN_ARCH STREQUAL "-")
  return()
endif()
find_program(dpkg_deb dpkg-deb NO_CACHE)
if(NOT dpkg_deb)
  message("package check skipped: no dpkg-deb here to read the .deb")
  return()
endif()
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
  COMMAND "${dpkg_deb}" --field "${package}" Architecture
  OUTPUT_VARIABLE package_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY
)
if(NOT package_arch STREQUAL DEBIAN_ARCH)
  message(FATAL_ERROR "the .deb is for '${package_arch}', not '${DEBIAN_ARCH}'")
endif()
message("package ${package} is for ${package_arch}")
