# Each target test builds and packages the project afresh with its target's
# release preset, runs the program from the package (under the toolchain's
# emulator for a foreign one), compares the whole report, and runs the
# behaviour suite against it. The targets and their expected reports are the
# table in cmake/targets.cmake.
include("${PROJECT_SOURCE_DIR}/cmake/targets.cmake")

set(tested_presets "")
set(target_tests "")
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  list(APPEND tested_presets "${target_preset}")
  set(test "targets.${target_preset}")
  list(APPEND target_tests "${test}")
  list(JOIN target_packages " " packages)
  add_test(
    NAME "${test}"
    COMMAND "${CMAKE_COMMAND}"
      "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}/${test}"
      "-DGENERATOR=${CMAKE_GENERATOR}" "-DPRESET=${target_preset}"
      "-DDEBIAN_ARCH=${target_debian_arch}" "-DRPM_ARCH=${target_rpm_arch}"
      "-DEXPECTED=${target_sizes}" "-DPACKAGES=${packages}"
      "-DSUITE=$<TARGET_FILE:size-report-tests>"
      -P "${CMAKE_CURRENT_SOURCE_DIR}/target_report.cmake"
  )
  # Room for a slow machine: under strace, 32-bit wine takes minutes.
  set_tests_properties("${test}" PROPERTIES
    LABELS targets
    SKIP_REGULAR_EXPRESSION "size-report target skipped"
    FIXTURES_SETUP target-packages
    TIMEOUT 900
  )
  if(target_preset MATCHES "^(release|clang-libcxx|gcc-old-string-abi)$"
     AND NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set_tests_properties("${test}" PROPERTIES DISABLED TRUE)
  endif()
endforeach()

# Every target's packages can sit side by side on one release page.
add_test(NAME targets.package-names
  COMMAND "${CMAKE_COMMAND}" "-DBINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}" "-DTESTS=${target_tests}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/package_names.cmake")
set_tests_properties(targets.package-names PROPERTIES LABELS targets FIXTURES_REQUIRED target-packages)

# The presets and the README's table of targets follow the table.
add_test(NAME targets.presets
  COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/target-presets.json"
          -P "${PROJECT_SOURCE_DIR}/cmake/target-presets.cmake")
add_test(NAME targets.presets-current
  COMMAND "${CMAKE_COMMAND}" -E compare_files
          "${CMAKE_CURRENT_BINARY_DIR}/target-presets.json" "${PROJECT_SOURCE_DIR}/cmake/target-presets.json")
set_tests_properties(targets.presets PROPERTIES FIXTURES_SETUP target-presets)
set_tests_properties(targets.presets-current PROPERTIES FIXTURES_REQUIRED target-presets)
add_test(NAME targets.readme
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
          -P "${CMAKE_CURRENT_SOURCE_DIR}/readme_targets.cmake")

# A toolchain file is only as good as its row in the table, and a row other
# than "release" names a toolchain file.
file(GLOB toolchain_files RELATIVE "${PROJECT_SOURCE_DIR}/cmake/toolchains"
     "${PROJECT_SOURCE_DIR}/cmake/toolchains/*.cmake")
string(REGEX REPLACE "\\.cmake(;|$)" "\\1" toolchains "${toolchain_files}")
foreach(toolchain IN LISTS toolchains)
  if(NOT toolchain IN_LIST tested_presets)
    message(FATAL_ERROR "cmake/toolchains/${toolchain}.cmake needs a row in cmake/targets.cmake")
  endif()
endforeach()
foreach(preset IN LISTS tested_presets)
  if(NOT preset STREQUAL "release" AND NOT preset IN_LIST toolchains)
    message(FATAL_ERROR "cmake/targets.cmake names ${preset}, which has no file in cmake/toolchains/")
  endif()
endforeach()
