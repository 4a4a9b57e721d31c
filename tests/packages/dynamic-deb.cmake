# Builds the program dynamically linked, as distributions do, for this
# machine and for 64-bit ARM, makes its .deb and fails unless the .deb
# declares, as dpkg-shlibdeps works them out, the versions of the C and C++
# runtimes it needs, and lintian finds no error or warning in it. Skips
# where dpkg-deb or lintian is missing; leaves out the ARM build where its
# compiler or arm64's own libraries (multiarch) are not installed.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip("lintian dpkg-dev" dpkg-deb dpkg-shlibdeps lintian)
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/arm64.cmake" "set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
")

# build | its toolchain file, or none
set(builds "native|none" "arm64|${WORK_DIR}/arm64.cmake")
foreach(row IN LISTS builds)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 toolchain)
  set(options -DCMAKE_BUILD_TYPE=Release -DSIZE_REPORT_STATIC=OFF)
  if(NOT toolchain STREQUAL "none")
    list(APPEND options "-DCMAKE_TOOLCHAIN_FILE=${toolchain}")
  endif()
  if(name STREQUAL "arm64")
    find_program(arm64_compiler aarch64-linux-gnu-g++ NO_CACHE)
    execute_process(COMMAND dpkg-query --show --showformat=\${Status} libstdc++6:arm64
                    OUTPUT_VARIABLE arm64_runtime ERROR_QUIET)
    if(NOT arm64_compiler OR NOT arm64_runtime MATCHES "install ok installed")
      message("the arm64 build is left out: it needs g++-aarch64-linux-gnu and, after "
              "dpkg --add-architecture arm64, libstdc++6:arm64")
      continue()
    endif()
  endif()
  set(build "${WORK_DIR}/${name}")
  build_as_a_user("${SOURCE_DIR}" "${build}" ${options})
  execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G External WORKING_DIRECTORY "${build}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB deb "${build}/*.deb")
  check_runtime_depends("${deb}" "the dynamic ${name} build")
  lint_deb("${deb}")
endforeach()
