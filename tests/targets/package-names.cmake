cmake_minimum_required(VERSION 3.18)
# Fails when two targets (PRESETS, their folders in WORK_DIR) made packages of
# the same name: a release page of every target needs them apart.
#   cmake -D WORK_DIR=... -D PRESETS=... -P package-names.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
set(seen "")
foreach(preset IN LISTS PRESETS)
  set(build "${WORK_DIR}/${preset}/build")
  file(GLOB packages RELATIVE "${build}"
       "${build}/*.deb" "${build}/*.rpm" "${build}/*.tar.gz" "${build}/*.zip")
  foreach(package IN LISTS packages)
    if(package IN_LIST seen)
      message(FATAL_ERROR "${preset} made ${package}, as another target did")
    endif()
    list(APPEND seen "${package}")
  endforeach()
endforeach()
# Every target's package phase can have skipped (no toolchain here), which
# still lets this run.
if(NOT seen)
  if("$ENV{SIZE_REPORT_REQUIRE_TARGETS}")
    message(FATAL_ERROR "no target left any package in ${WORK_DIR}")
  endif()
  skip_check("no target made packages here")
endif()
list(JOIN seen "\n  " shown)
message("every package name is its own:\n  ${shown}")
