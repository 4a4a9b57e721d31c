# The .deb that CPack's own DEB generator makes, where dpkg-dev is missing
# (configured here as if dpkg-dev's tools were not found) or where a user
# asks for it (cpack -G DEB), and the .deb's architecture under a
# dpkg-buildpackage's DEB_HOST_ARCH: each build | its configure options |
# how it is packed | what must hold. Skips where dpkg-deb or lintian is
# missing; leaves out the aarch64 builds where its compiler is.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip("lintian dpkg" dpkg-deb lintian)
file(REMOVE_RECURSE "${WORK_DIR}")
# (Options are separated by commas in a row.)
set(no_dpkg_dev "-DSIZE_REPORT_DPKG_GENCONTROL=,-DSIZE_REPORT_DPKG_ARCHITECTURE=")
set(aarch64 "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/aarch64-linux-gnu.cmake")
set(builds
  # A static program's .deb: the lintian overrides of ours.
  "static-without-dpkg-dev|${no_dpkg_dev}|cpack|lintian-clean"
  # A dynamic one's: its Depends, from dpkg-shlibdeps.
  "dynamic|-DSIZE_REPORT_STATIC=OFF|cpack -G DEB|depends"
  # Without dpkg-shlibdeps, none.
  "dynamic-without-dpkg-dev|-DSIZE_REPORT_STATIC=OFF,${no_dpkg_dev},-DSIZE_REPORT_DPKG_SHLIBDEPS=|cpack -G DEB|refused"
  # A cross build's architecture is its row's, whatever the environment's.
  "aarch64-without-dpkg-dev|${aarch64},${no_dpkg_dev}|cpack|arm64"
  "aarch64-in-dpkg-buildpackage|${aarch64}|cpack|arm64"
  # Both makers, ours (dpkg-gencontrol) and CPack's own, of a variant's .deb:
  # the same fields from the one description, but those only ours writes.
  "variant-by-both|-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains/clang-libcxx.cmake|cpack -G External|both-alike")
find_program(aarch64_compiler aarch64-linux-gnu-g++ NO_CACHE)
find_program(clang_compiler clang++ NO_CACHE)
find_program(dpkg_shlibdeps dpkg-shlibdeps NO_CACHE)
foreach(row IN LISTS builds)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)$" row "${row}")
  set(name "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" options "${CMAKE_MATCH_2}")
  set(pack "${CMAKE_MATCH_3}")
  set(expected "${CMAKE_MATCH_4}")
  if(name MATCHES "^aarch64" AND NOT aarch64_compiler)
    message("${name} is left out: no aarch64-linux-gnu-g++ here (on Debian, apt-get install g++-aarch64-linux-gnu)")
    continue()
  elseif(name MATCHES "^variant" AND NOT clang_compiler)
    message("${name} is left out: no clang++ here (on Debian, apt-get install clang libc++-dev libc++abi-dev)")
    continue()
  elseif(expected STREQUAL "depends" AND NOT dpkg_shlibdeps)
    message("${name} is left out: no dpkg-shlibdeps here (on Debian, apt-get install dpkg-dev)")
    continue()
  endif()
  set(build "${WORK_DIR}/${name}")
  # As dpkg-buildpackage runs a build: for its own architecture.
  set(environment DEB_HOST_ARCH=amd64 DEB_HOST_MULTIARCH=x86_64-linux-gnu DEB_HOST_GNU_TYPE=x86_64-linux-gnu)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment}
                          "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -DCMAKE_BUILD_TYPE=Release ${options}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "cpack" "${CMAKE_CPACK_COMMAND}" pack "${pack}")
  separate_arguments(pack UNIX_COMMAND "${pack}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment} ${pack} WORKING_DIRECTORY "${build}"
                  RESULT_VARIABLE packed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  file(GLOB deb "${build}/*.deb")
  if(expected STREQUAL "refused")
    if(packed EQUAL 0 OR deb OR NOT said MATCHES "needs dpkg-shlibdeps.*apt-get install dpkg-dev")
      message(FATAL_ERROR "${name}: a .deb without Depends was not refused (status ${packed}, [${deb}]):\n${said}")
    endif()
    message("${name}: refused, saying: ${said}")
    continue()
  endif()
  if(NOT packed EQUAL 0)
    message(FATAL_ERROR "${name}: ${pack} failed:\n${said}")
  endif()
  if(expected STREQUAL "arm64")
    execute_process(COMMAND "${dpkg_deb}" --field ${deb} Architecture OUTPUT_VARIABLE architecture
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT architecture STREQUAL "arm64")
      message(FATAL_ERROR "${name}: the .deb is for '${architecture}', not 'arm64'")
    endif()
  elseif(expected STREQUAL "depends")
    check_runtime_depends("${deb}" "${name}: CPack")
  elseif(expected STREQUAL "both-alike")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment} "${CMAKE_CPACK_COMMAND}" -G DEB
                            -B "${build}/by-cpack" WORKING_DIRECTORY "${build}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB by_cpack "${build}/by-cpack/*.deb")
    get_filename_component(ours_name "${deb}" NAME)
    get_filename_component(cpack_name "${by_cpack}" NAME)
    if(NOT ours_name STREQUAL cpack_name OR NOT ours_name MATCHES "^size-report-clang-libcxx_")
      message(FATAL_ERROR "${name}: our .deb is ${ours_name}, CPack's ${cpack_name}")
    endif()
    # (Source and Built-Using are ours alone: CPack writes neither.)
    foreach(field IN ITEMS Package Version Architecture Maintainer Section Priority Homepage Conflicts
                           Replaces Provides Depends Description)
      foreach(maker IN ITEMS deb by_cpack)
        execute_process(COMMAND "${dpkg_deb}" --field ${${maker}} ${field} OUTPUT_VARIABLE ${maker}_field
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
      if(NOT deb_field STREQUAL by_cpack_field)
        message(FATAL_ERROR "${name}: ${field} is '${deb_field}' in our .deb, '${by_cpack_field}' in CPack's")
      endif()
    endforeach()
    lint_deb("${by_cpack}")
  endif()
  lint_deb("${deb}")
endforeach()
