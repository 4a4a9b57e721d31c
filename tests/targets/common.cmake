# What the phases of a target's test share. Each phase is its own CTest test
# (targets.<preset>.<phase>), run as
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D PRESET=... [-D ...] -P <phase>.cmake
# and hands what the later ones need to them through files in WORK_DIR: the
# probe's findings (probed.cmake), the packages made (packaged.cmake), or the
# reason the toolchain is missing (skipped.txt).

include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/targets/table.cmake")

# What the target's toolchain file sets, and its compiler (load_toolchain).
macro(load_toolchain)
  size_report_load_toolchain("${SOURCE_DIR}" "${PRESET}")
endmacro()

# Ends the probe as skipped, for `reason` (its later phases skip with it),
# or as failed where the environment sets SIZE_REPORT_REQUIRE_TARGETS (a
# macro, so that its return() is the caller's).
macro(skip reason)
  if("$ENV{SIZE_REPORT_REQUIRE_TARGETS}")
    message(FATAL_ERROR "toolchain not available, and SIZE_REPORT_REQUIRE_TARGETS is set: ${reason}")
  endif()
  file(WRITE "${WORK_DIR}/skipped.txt" "${reason} (on Debian: apt-get install ${PACKAGES})")
  skip_check("${reason} (on Debian: apt-get install ${PACKAGES})")
endmacro()

# Loads what the phases named (probed, packaged) left, or ends the calling
# phase as skipped where the probe found no toolchain (a macro, so that its
# return() is the caller's).
macro(load_earlier_phases)
  if(EXISTS "${WORK_DIR}/skipped.txt")
    file(READ "${WORK_DIR}/skipped.txt" skipped_reason)
    skip_check("${skipped_reason}")
  endif()
  foreach(phase IN ITEMS ${ARGN})
    if(NOT EXISTS "${WORK_DIR}/${phase}.cmake")
      message(FATAL_ERROR "nothing ${phase} in ${WORK_DIR}: its earlier phase did not run")
    endif()
    include("${WORK_DIR}/${phase}.cmake")
  endforeach()
endmacro()

# Writes `variables` with their values to `file`, for a later phase to load
# (load_earlier_phases).
function(save_for_later_phases file)
  set(text "")
  foreach(variable IN LISTS ARGN)
    string(APPEND text "set(${variable} [==[${${variable}}]==])\n")
  endforeach()
  file(WRITE "${WORK_DIR}/${file}" "${text}")
endfunction()
