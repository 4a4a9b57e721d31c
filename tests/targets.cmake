# Each target test builds the project afresh for its target, runs the binary
# (under the toolchain's emulator for a foreign one), compares the whole
# report, runs the behaviour suite against it and checks its package.
#
# The one table of expected sizes, a row per target:
#   name toolchain-file Debian-architecture (- for none)
#   char bool int float double short long string-object string-length
# The toolchain "host" is this machine's default compiler; it and the two
# library variants hold these sizes only on an x86-64 host.
set(target_reports
  "x86_64-libstdc++       host                   amd64    1 1 4 4 8 2 8 32 1"
  "x86_64-libc++          clang-libcxx           amd64    1 1 4 4 8 2 8 24 1"
  "x86_64-old-string-abi  gcc-old-string-abi     amd64    1 1 4 4 8 2 8 8 1"
  "i686-linux-gnu         i686-linux-gnu         i386     1 1 4 4 8 2 4 24 1"
  "aarch64-linux-gnu      aarch64-linux-gnu      arm64    1 1 4 4 8 2 8 32 1"
  "arm-linux-gnueabihf    arm-linux-gnueabihf    armhf    1 1 4 4 8 2 4 24 1"
  "s390x-linux-gnu        s390x-linux-gnu        s390x    1 1 4 4 8 2 8 32 1"
  "powerpc64le-linux-gnu  powerpc64le-linux-gnu  ppc64el  1 1 4 4 8 2 8 32 1"
  "riscv64-linux-gnu      riscv64-linux-gnu      riscv64  1 1 4 4 8 2 8 32 1"
  "powerpc-linux-gnu      powerpc-linux-gnu      powerpc  1 1 4 4 8 2 4 24 1"
  "x86_64-w64-mingw32     x86_64-w64-mingw32     -        1 1 4 4 8 2 4 32 1"
  "wasm32-wasi            wasm32-wasi            -        1 1 4 4 8 2 4 12 1"
)
foreach(row IN LISTS target_reports)
  separate_arguments(row UNIX_COMMAND "${row}")
  list(POP_FRONT row name toolchain debian_arch)
  set(test "targets.${name}")
  set(toolchain_file "")
  if(NOT toolchain STREQUAL "host")
    set(toolchain_file "${PROJECT_SOURCE_DIR}/cmake/toolchains/${toolchain}.cmake")
  endif()
  add_test(
    NAME "${test}"
    COMMAND "${CMAKE_COMMAND}"
      "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}/${test}"
      "-DGENERATOR=${CMAKE_GENERATOR}" "-DTOOLCHAIN=${toolchain_file}"
      "-DDEBIAN_ARCH=${debian_arch}" "-DEXPECTED=${row}"
      "-DSUITE=$<TARGET_FILE:size-report-tests>"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/target_report.cmake"
  )
  set_tests_properties("${test}" PROPERTIES
    LABELS targets
    SKIP_REGULAR_EXPRESSION "size-report target skipped"
    TIMEOUT 600
  )
  if(toolchain MATCHES "^(host|clang-libcxx|gcc-old-string-abi)$"
     AND NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()
