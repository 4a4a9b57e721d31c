# dpkg's tools make every .deb, or none is made: without them configuring
# says so and cpack makes the other packages alone; CPack's own DEB
# generator, asked for (cpack -G DEB), is refused; a cross build's .deb is
# marked with its row's architecture whatever a dpkg-buildpackage's
# DEB_HOST_ARCH says; a variant's stands in for the main package. Each
# build | its configure options | how it is packed | what must hold. Skips
# where dpkg-deb or lintian is missing; leaves out a build whose compiler is.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip("lintian dpkg" dpkg-deb lintian)
file(REMOVE_RECURSE "${WORK_DIR}")
# (Options are separated by commas in a row.)
set(no_dpkg_dev "-DSIZE_REPORT_DPKG_GENCONTROL=,-DSIZE_REPORT_DPKG_ARCHITECTURE=")
set(toolchains "-DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/cmake/toolchains")
set(builds
  "without-dpkg-dev|${no_dpkg_dev}|cpack|no-deb"
  "asked-of-cpack|-DSIZE_REPORT_STATIC=OFF|cpack -G DEB|refused"
  "aarch64-in-dpkg-buildpackage|${toolchains}/aarch64-linux-gnu.cmake|cpack|arm64"
  "variant|${toolchains}/clang-libcxx.cmake|cpack|lintian-clean")
find_program(aarch64_compiler aarch64-linux-gnu-g++ NO_CACHE)
find_program(clang_compiler clang++ NO_CACHE)
foreach(row IN LISTS builds)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)$" row "${row}")
  set(name "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" options "${CMAKE_MATCH_2}")
  set(pack "${CMAKE_MATCH_3}")
  set(expected "${CMAKE_MATCH_4}")
  if(name MATCHES "^aarch64" AND NOT aarch64_compiler)
    message("${name} is left out: no aarch64-linux-gnu-g++ here (on Debian, apt-get install g++-aarch64-linux-gnu)")
    continue()
  elseif(name STREQUAL "variant" AND NOT clang_compiler)
    message("${name} is left out: no clang++ here (on Debian, apt-get install clang libc++-dev libc++abi-dev)")
    continue()
  endif()
  set(build "${WORK_DIR}/${name}")
  # As dpkg-buildpackage runs a build: for its own architecture.
  set(environment DEB_HOST_ARCH=amd64 DEB_HOST_MULTIARCH=x86_64-linux-gnu DEB_HOST_GNU_TYPE=x86_64-linux-gnu)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment}
                          "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -DCMAKE_BUILD_TYPE=Release ${options}
                  OUTPUT_VARIABLE configured COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "cpack" "${CMAKE_CPACK_COMMAND}" pack "${pack}")
  separate_arguments(pack UNIX_COMMAND "${pack}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${environment} ${pack} WORKING_DIRECTORY "${build}"
                  RESULT_VARIABLE packed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  file(GLOB deb "${build}/*.deb")
  if(expected STREQUAL "refused")
    if(packed EQUAL 0 OR deb OR NOT said MATCHES "CPack's DEB generator is not used here")
      message(FATAL_ERROR "${name}: CPack's own .deb was not refused (status ${packed}, [${deb}]):\n${said}")
    endif()
    message("${name}: refused, saying: ${said}")
    continue()
  elseif(NOT packed EQUAL 0)
    message(FATAL_ERROR "${name}: ${pack} failed:\n${said}")
  elseif(expected STREQUAL "no-deb")
    packages_in("${build}" packages)
    if(deb OR NOT packages OR NOT configured MATCHES "No \\.deb: no dpkg-gencontrol and dpkg-deb here \\(on Debian: apt-get install dpkg-dev\\)")
      message(FATAL_ERROR "${name}: without dpkg-dev, cpack made [${packages}], and configuring said:\n${configured}")
    endif()
    message("${name}: no .deb, as configuring said; cpack made ${packages}")
    continue()
  elseif(expected STREQUAL "arm64")
    execute_process(COMMAND "${dpkg_deb}" --field ${deb} Architecture OUTPUT_VARIABLE architecture
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT architecture STREQUAL "arm64")
      message(FATAL_ERROR "${name}: the .deb is for '${architecture}', not 'arm64'")
    endif()
  endif()
  lint_deb("${deb}")
endforeach()
