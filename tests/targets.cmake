# Each target test builds and packages the project afresh with its target's
# release preset, runs the program from the package (under the toolchain's
# emulator for a foreign one), compares the whole report, and runs the
# behaviour suite against it.
#
# The one table of expected sizes, a row per target:
#   name preset Debian-architecture (- for none)
#   char bool int float double short long string-object string-length
# Every preset but "release" (this machine's own compiler) is named after its
# file in cmake/toolchains/. The three native rows hold these sizes only on an
# x86-64 host.
set(target_reports
  "x86_64-libstdc++       release                amd64    1 1 4 4 8 2 8 32 1"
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
set(tested_presets "")
foreach(row IN LISTS target_reports)
  separate_arguments(row UNIX_COMMAND "${row}")
  list(POP_FRONT row name preset debian_arch)
  list(APPEND tested_presets "${preset}")
  set(test "targets.${name}")
  add_test(
    NAME "${test}"
    COMMAND "${CMAKE_COMMAND}"
      "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}/${test}"
      "-DGENERATOR=${CMAKE_GENERATOR}" "-DPRESET=${preset}"
      "-DDEBIAN_ARCH=${debian_arch}" "-DEXPECTED=${row}"
      "-DSUITE=$<TARGET_FILE:size-report-tests>"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/target_report.cmake"
  )
  set_tests_properties("${test}" PROPERTIES
    LABELS targets
    SKIP_REGULAR_EXPRESSION "size-report target skipped"
    TIMEOUT 600
  )
  if(preset MATCHES "^(release|clang-libcxx|gcc-old-string-abi)$"
     AND NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()

# A toolchain file is only as good as its row above and its release preset.
file(READ "${PROJECT_SOURCE_DIR}/CMakePresets.json" presets_json)
string(JSON workflow_count LENGTH "${presets_json}" workflowPresets)
math(EXPR last_workflow "${workflow_count} - 1")
set(workflows "")
foreach(index RANGE ${last_workflow})
  string(JSON workflow GET "${presets_json}" workflowPresets ${index} name)
  list(APPEND workflows "${workflow}")
endforeach()
file(GLOB toolchain_files RELATIVE "${PROJECT_SOURCE_DIR}/cmake/toolchains"
     "${PROJECT_SOURCE_DIR}/cmake/toolchains/*.cmake")
foreach(file IN LISTS toolchain_files)
  string(REGEX REPLACE "\\.cmake$" "" preset "${file}")
  if(NOT preset IN_LIST tested_presets OR NOT preset IN_LIST workflows)
    message(FATAL_ERROR "cmake/toolchains/${file} needs a row in tests/targets.cmake and a "
                        "workflow preset named ${preset} in CMakePresets.json")
  endif()
endforeach()
