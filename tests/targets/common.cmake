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

# Under wine, every program of a phase connects to the prefix's wineserver,
# which the first to find none starts. Started by a case of the suite, it
# took that case's situation with it (its file size or memory limit, its
# strace, its process group, which the harness ends) and served the cases
# after it, and under load failed them ("wine client error"). So a phase
# starts one itself, from here, outside any case, persistent until
# stop_wine_server ends it; no two phases share a prefix at once (their
# tests hold a lock of it).
macro(start_wine_server)
  if(target_system STREQUAL "Windows")
    find_program(wineserver wineserver NO_CACHE REQUIRED)
    set(wine_prefix_environment "WINEPREFIX=${WORK_DIR}/wine")
    # One an earlier phase's program left, lingering a moment, goes first.
    stop_wine_server()
    # (Its output to a file, not a pipe: the server keeps it open.)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${wine_prefix_environment} "${wineserver}" --persistent
                    OUTPUT_FILE "${WORK_DIR}/wineserver.log" ERROR_FILE "${WORK_DIR}/wineserver.log"
                    RESULT_VARIABLE wineserver_result)
    # The services wine starts beside a program (services.exe, explorer.exe
    # and the rest) live as long as the server: started now, they hold the
    # log rather than a program's output, which would then never end.
    if(wineserver_result EQUAL 0)
      execute_process(COMMAND ${target_emulator} wineboot OUTPUT_FILE "${WORK_DIR}/wineserver.log"
                      ERROR_FILE "${WORK_DIR}/wineserver.log" RESULT_VARIABLE wineserver_result)
    endif()
    if(NOT wineserver_result EQUAL 0)
      file(READ "${WORK_DIR}/wineserver.log" wineserver_said)
      stop_wine_server()
      message(FATAL_ERROR "wineserver could not start for ${WORK_DIR}/wine (${wineserver_result}): ${wineserver_said}")
    endif()
  endif()
endmacro()

# Ends the server start_wine_server started, and waits until it has.
macro(stop_wine_server)
  if(target_system STREQUAL "Windows")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${wine_prefix_environment} "${wineserver}" --kill)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${wine_prefix_environment} "${wineserver}" --wait)
  endif()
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
