# The program as a user gets it: configured with the target's release preset
# (with the suite's generator), built and packaged in Release under any
# generator; the packages that fit the platform, each with a checksum that
# holds; and the program taken out of its archive for the later phases.
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D GENERATOR=... -D PRESET=... -P package.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/packaging/files.cmake")
load_earlier_phases(probed)

set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${build}")
file(MAKE_DIRECTORY "${build}")
foreach(step
    "${CMAKE_COMMAND};-S;${SOURCE_DIR};--preset;${PRESET};-B;${build};-G;${GENERATOR}"
    "${CMAKE_COMMAND};--build;${build};--config;Release"
    "${CMAKE_CPACK_COMMAND};-C;Release")
  execute_process(COMMAND ${step} WORKING_DIRECTORY "${build}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

find_program(rpmbuild rpmbuild NO_CACHE)
find_program(dpkg_gencontrol dpkg-gencontrol NO_CACHE)
if(target_system STREQUAL "Linux")
  set(expected_kinds tar.gz)
  if(dpkg_gencontrol)
    list(APPEND expected_kinds deb)
  else()
    message("no .deb is expected: no dpkg-gencontrol here")
  endif()
  if(rpmbuild)
    list(APPEND expected_kinds rpm)
  else()
    message("no .rpm is expected: no rpmbuild here")
  endif()
  list(SORT expected_kinds)
elseif(target_system STREQUAL "Windows")
  set(expected_kinds zip)
else()
  set(expected_kinds tar.gz)
endif()
file(GLOB packages RELATIVE "${build}" "${build}/*.deb" "${build}/*.rpm" "${build}/*.tar.gz"
     "${build}/*.zip")
set(kinds "")
set(target_deb "")
set(target_rpm "")
foreach(package IN LISTS packages)
  string(REGEX MATCH "(deb|rpm|tar\\.gz|zip)$" kind "${package}")
  list(APPEND kinds "${kind}")
  check_checksum_file("${build}/${package}")
  if(kind STREQUAL "deb")
    set(target_deb "${build}/${package}")
  elseif(kind STREQUAL "rpm")
    set(target_rpm "${build}/${package}")
  else()
    set(archive "${build}/${package}")
  endif()
endforeach()
list(SORT kinds)
if(NOT kinds STREQUAL expected_kinds)
  message(FATAL_ERROR "packages made: [${packages}]; expected one of each of [${expected_kinds}]")
endif()
message("packages with their checksums: ${packages}")

set(unpacked "${WORK_DIR}/unpacked")
file(MAKE_DIRECTORY "${unpacked}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar xf "${archive}"
  WORKING_DIRECTORY "${unpacked}"
  COMMAND_ERROR_IS_FATAL ANY
)
file(GLOB target_program "${unpacked}/*/bin/size-report*")
list(LENGTH target_program program_count)
if(NOT program_count EQUAL 1)
  message(FATAL_ERROR "expected one program in ${archive}'s bin/, found [${target_program}]")
endif()
# Where the build took its C and C++ libraries from, and how it linked.
size_report_built_program("${build}/CMakeFiles/size-report-packaging" Release)
load_cache("${build}" READ_WITH_PREFIX built_ SIZE_REPORT_CAN_LINK_STATIC_PIE SIZE_REPORT_HAVE_PACKED_RELOCATIONS)
save_for_later_phases(packaged.cmake target_program target_deb target_rpm library_origin root_packages debian_root objdump
                      built_SIZE_REPORT_CAN_LINK_STATIC_PIE built_SIZE_REPORT_HAVE_PACKED_RELOCATIONS)
