cmake_minimum_required(VERSION 3.16)
# Fails when two target tests (TESTS, their folders in BINARY_DIR) made
# packages of the same name: a release page of every target needs them apart.
set(seen "")
foreach(test IN LISTS TESTS)
  file(GLOB packages RELATIVE "${BINARY_DIR}/${test}"
       "${BINARY_DIR}/${test}/*.deb" "${BINARY_DIR}/${test}/*.rpm" "${BINARY_DIR}/${test}/*.tar.gz"
       "${BINARY_DIR}/${test}/*.zip")
  foreach(package IN LISTS packages)
    if(package IN_LIST seen)
      message(FATAL_ERROR "${test} made ${package}, as another target did")
    endif()
    list(APPEND seen "${package}")
  endforeach()
endforeach()
if(NOT seen)
  message(FATAL_ERROR "no target test left any package in ${BINARY_DIR}")
endif()
list(JOIN seen "\n  " shown)
message("every package name is its own:\n  ${shown}")
