# A debian row's root of Debian's current packages for its architecture
# (cmake/toolchains/common/make-debian-root.cmake), made before the probe in
# the tests' own SIZE_REPORT_DEBIAN_ROOTS, so that the target's phases link
# those libraries. Where it cannot be made (no mmdebstrap, no network), it
# skips, saying why, and the phases link the cross toolchain's copies, as
# configuring says and the lint notes; SIZE_REPORT_REQUIRE_TARGETS makes that
# a failure.
#   cmake -D SOURCE_DIR=... -D PRESET=... -D PACKAGES=... -P root.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")

load_toolchain()
if(NOT target_compiler)
  skip_check("no ${CMAKE_CXX_COMPILER} here (on Debian: apt-get install ${PACKAGES}), which the probe says too")
endif()
set(reason "")
find_program(mmdebstrap mmdebstrap NO_CACHE)
if(NOT mmdebstrap)
  set(reason "no mmdebstrap here (on Debian: apt-get install mmdebstrap)")
else()
  execute_process(COMMAND "${CMAKE_COMMAND}" -D "TARGET=${PRESET}"
                          -P "${SOURCE_DIR}/cmake/toolchains/common/make-debian-root.cmake"
                  RESULT_VARIABLE made OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT made EQUAL 0)
    set(reason "${said}")
  endif()
endif()
if(reason)
  if("$ENV{SIZE_REPORT_REQUIRE_TARGETS}")
    message(FATAL_ERROR "the root of Debian's packages cannot be made, and SIZE_REPORT_REQUIRE_TARGETS is set: "
                        "${reason}")
  endif()
  skip_check("the root of Debian's packages cannot be made, so the phases link the cross toolchain's copies: "
             "${reason}")
endif()
message("${said}")
