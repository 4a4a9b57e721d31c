# Builds and packages size-report for one target in a clean folder, checks the
# packages and their checksums, then runs the program taken out of its package
# (under the toolchain's emulator for a foreign target): its whole report
# against the expected one, the behaviour suite against it, and the .deb's
# mark for the target.
#
#   cmake -D SOURCE_DIR=... -D BINARY_DIR=... -D GENERATOR=... -D PRESET=<release preset>
#         -D DEBIAN_ARCH=<architecture or -> -D RPM_ARCH=<architecture or ->
#         -D "EXPECTED=<nine values>"
#         -D "PACKAGES=<Debian packages>" -D SUITE=<test program> -P target_report.cmake
#
# A toolchain that is not installed makes the test skip, unless the
# environment sets SIZE_REPORT_REQUIRE_TARGETS, where it fails instead.

include("${CMAKE_CURRENT_LIST_DIR}/package_support.cmake")

function(skip reason)
  if("$ENV{SIZE_REPORT_REQUIRE_TARGETS}")
    message(FATAL_ERROR "toolchain not available, and SIZE_REPORT_REQUIRE_TARGETS is set: ${reason}")
  endif()
  message("size-report target skipped: ${reason} (on Debian: apt-get install ${PACKAGES})")
endfunction()

set(labels "Character" "Bool" "Integer" "Float" "Double" "Short" "Long" "String" "String")
set(expected "")
foreach(label value IN ZIP_LISTS labels EXPECTED)
  string(APPEND expected "${label} sizeof = ${value}\n")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR "")
set(CMAKE_SYSTEM_NAME "${CMAKE_HOST_SYSTEM_NAME}")
set(toolchain "${SOURCE_DIR}/cmake/toolchains/${PRESET}.cmake")
if(EXISTS "${toolchain}")
  include("${toolchain}")

  # Ask the toolchain to build a program that uses the standard library: a
  # missing compiler, C++ library or emulator is a missing toolchain, not a
  # fault of size-report.
  find_program(compiler NAMES "${CMAKE_CXX_COMPILER}" NO_CACHE)
  if(NOT compiler)
    skip("no ${CMAKE_CXX_COMPILER}")
    return()
  endif()
  file(MAKE_DIRECTORY "${BINARY_DIR}")
  # (Windows would look for MinGW's C++ runtime as DLLs beside the probe.)
  set(probe probe)
  set(probe_flags "")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(probe probe.exe)
    set(probe_flags -static)
  endif()
  file(WRITE "${BINARY_DIR}/probe.cpp"
       "#include <cstdio>\n#include <string>\nint main() { std::printf(\"%zu\", std::string(\"a\").size()); }\n")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_INIT} ${CMAKE_EXE_LINKER_FLAGS_INIT}")
  execute_process(
    COMMAND "${compiler}" ${flags} ${probe_flags} "${BINARY_DIR}/probe.cpp" -o "${BINARY_DIR}/${probe}"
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
  # Wine keeps its state in a prefix; the tests use one of their own rather
  # than the user's, which may have been made before 32-bit wine was
  # installed. It is given on the emulator's command line, so that the cases
  # that clear the program's environment keep it.
  find_program(env_command env NO_CACHE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${env_command}" "WINEPREFIX=${BINARY_DIR}.wine" ${emulator})

  # The emulator must run the toolchain's programs: wine without its 32-bit
  # half, say, runs a 32-bit program as a silent success.
  if(size_report_emulator_setup)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${size_report_emulator_setup}
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  execute_process(
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${BINARY_DIR}/${probe}"
    RESULT_VARIABLE probe_result
    OUTPUT_VARIABLE probe_output
    ERROR_VARIABLE probe_output
  )
  if(NOT probe_result EQUAL 0 OR NOT probe_output STREQUAL "1")
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " shown_emulator)
    skip("${shown_emulator} cannot run this toolchain's programs (status ${probe_result}):\n${probe_output}")
    return()
  endif()
endif()

# The program as a user gets it: configured with the target's release preset
# (into this test's folder, with the suite's generator), built and packaged in
# Release under any generator, and taken out of its package.
file(REMOVE_RECURSE "${BINARY_DIR}")
file(MAKE_DIRECTORY "${BINARY_DIR}")
foreach(step
    "${CMAKE_COMMAND};-S;${SOURCE_DIR};--preset;${PRESET};-B;${BINARY_DIR};-G;${GENERATOR}"
    "${CMAKE_COMMAND};--build;${BINARY_DIR};--config;Release"
    "${CMAKE_CPACK_COMMAND};-C;Release")
  execute_process(
    COMMAND ${step}
    WORKING_DIRECTORY "${BINARY_DIR}"
    RESULT_VARIABLE step_result
    OUTPUT_VARIABLE step_output
    ERROR_VARIABLE step_output
  )
  if(NOT step_result EQUAL 0)
    message(FATAL_ERROR "building for this target failed at ${step}:\n${step_output}")
  endif()
endforeach()

# The packages that fit the platform, each with a checksum that holds.
find_program(rpmbuild rpmbuild NO_CACHE)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND rpmbuild)
  set(expected_kinds deb rpm tar.gz)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message("no .rpm is expected: no rpmbuild here")
  set(expected_kinds deb tar.gz)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(expected_kinds zip)
else()
  set(expected_kinds tar.gz)
endif()
file(GLOB packages RELATIVE "${BINARY_DIR}" "${BINARY_DIR}/*.deb" "${BINARY_DIR}/*.rpm"
     "${BINARY_DIR}/*.tar.gz" "${BINARY_DIR}/*.zip")
set(kinds "")
foreach(package IN LISTS packages)
  string(REGEX MATCH "(deb|rpm|tar\\.gz|zip)$" kind "${package}")
  list(APPEND kinds "${kind}")
  check_checksum_file("${BINARY_DIR}/${package}")
  if(kind STREQUAL "deb")
    set(deb "${BINARY_DIR}/${package}")
  elseif(kind STREQUAL "rpm")
    set(rpm "${BINARY_DIR}/${package}")
  else()
    set(archive "${BINARY_DIR}/${package}")
  endif()
endforeach()
list(SORT kinds)
if(NOT kinds STREQUAL expected_kinds)
  message(FATAL_ERROR "packages made: [${packages}]; expected one of each of [${expected_kinds}]")
endif()
message("packages with their checksums: ${packages}")

set(unpacked "${BINARY_DIR}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar xf "${archive}"
  WORKING_DIRECTORY "${unpacked}"
  COMMAND_ERROR_IS_FATAL ANY
)
file(GLOB program "${unpacked}/*/bin/size-report*")
list(LENGTH program program_count)
if(NOT program_count EQUAL 1)
  message(FATAL_ERROR "expected one program in ${archive}'s bin/, found [${program}]")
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

# Firmware must leave room for the user's own code on a 128 KiB flash part.
if(CMAKE_SYSTEM_NAME STREQUAL "Generic")
  string(REGEX REPLACE "g\\+\\+$" "size" size_tool "${compiler}")
  execute_process(
    COMMAND "${size_tool}" "${program}"
    OUTPUT_VARIABLE sections
    COMMAND_ERROR_IS_FATAL ANY
  )
  if(NOT sections MATCHES "\n *([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
    message(FATAL_ERROR "cannot read ${size_tool}'s account of ${program}:\n${sections}")
  endif()
  math(EXPR flash "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
  if(flash GREATER 122880)
    message(FATAL_ERROR "the firmware takes ${flash} bytes of flash, over its budget of 120 KiB")
  endif()
  message("the firmware takes ${flash} bytes of flash, within its budget of 120 KiB")
endif()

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

if(NOT deb)
  return()
endif()
find_program(dpkg_deb dpkg-deb NO_CACHE)
if(NOT dpkg_deb)
  message("the .deb's architecture is not checked: no dpkg-deb here to read it")
  return()
endif()
execute_process(
  COMMAND "${dpkg_deb}" --field "${deb}" Architecture
  OUTPUT_VARIABLE package_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY
)
if(NOT package_arch STREQUAL DEBIAN_ARCH)
  message(FATAL_ERROR "the .deb is for '${package_arch}', not '${DEBIAN_ARCH}'")
endif()
execute_process(
  COMMAND "${dpkg_deb}" --contents "${deb}"
  OUTPUT_VARIABLE deb_contents
  COMMAND_ERROR_IS_FATAL ANY
)
foreach(file ./usr/bin/size-report ./usr/share/man/man1/size-report.1.gz
             ./usr/share/doc/size-report/copyright)
  if(NOT deb_contents MATCHES " ${file}\n")
    message(FATAL_ERROR "the .deb does not install ${file}:\n${deb_contents}")
  endif()
endforeach()
message("${deb} is for ${package_arch} and installs the program, its manual page and licence")

if(rpm)
  find_program(rpm_command rpm NO_CACHE)
  execute_process(
    COMMAND "${rpm_command}" --query --package --queryformat "%{ARCH}" "${rpm}"
    OUTPUT_VARIABLE rpm_arch
    COMMAND_ERROR_IS_FATAL ANY
  )
  if(NOT rpm_arch STREQUAL RPM_ARCH)
    message(FATAL_ERROR "the .rpm is for '${rpm_arch}', not '${RPM_ARCH}'")
  endif()
  message("${rpm} is for ${rpm_arch}")
endif()

find_program(lintian lintian NO_CACHE)
if(NOT lintian)
  message("the .deb is not linted: no lintian here")
  return()
endif()
lint_deb("${deb}")
