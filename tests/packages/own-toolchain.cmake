# A cross build with a toolchain file of the user's own, not the project's,
# for 64-bit ARM: its .deb must be marked arm64 and its .rpm aarch64, as its
# compiler's target is, not the build machine's. Skips where the aarch64
# cross compiler, dpkg-deb or dpkg-architecture is missing; leaves the .rpm
# out without rpmbuild.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip("g++-aarch64-linux-gnu dpkg-dev" aarch64-linux-gnu-g++ dpkg-deb dpkg-architecture)
file(REMOVE_RECURSE "${WORK_DIR}")
file(WRITE "${WORK_DIR}/my-arm64.cmake" "set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
")
set(build "${WORK_DIR}/build")
build_as_a_user("${SOURCE_DIR}" "${build}" "-DCMAKE_TOOLCHAIN_FILE=${WORK_DIR}/my-arm64.cmake")

find_program(rpmbuild rpmbuild NO_CACHE)
set(kinds External)
if(rpmbuild)
  list(APPEND kinds RPM)
else()
  message("the .rpm is left out: no rpmbuild here (on Debian, apt-get install rpm)")
endif()
foreach(kind IN LISTS kinds)
  execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G "${kind}" WORKING_DIRECTORY "${build}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

file(GLOB deb "${build}/*.deb")
execute_process(COMMAND "${dpkg_deb}" --field ${deb} Architecture OUTPUT_VARIABLE deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT deb_arch STREQUAL "arm64")
  message(FATAL_ERROR "the .deb of an aarch64 build is marked '${deb_arch}', not arm64")
endif()
message("the .deb of an aarch64 build is marked arm64")
if(rpmbuild)
  file(GLOB rpm "${build}/*.rpm")
  find_program(rpm_command rpm NO_CACHE)
  execute_process(COMMAND "${rpm_command}" --dbpath "${WORK_DIR}/rpmdb" --query --package --queryformat "%{ARCH}" ${rpm}
                  OUTPUT_VARIABLE rpm_arch)
  if(NOT rpm_arch STREQUAL "aarch64")
    message(FATAL_ERROR "the .rpm of an aarch64 build is marked '${rpm_arch}', not aarch64")
  endif()
  message("the .rpm of an aarch64 build is marked aarch64")
endif()
