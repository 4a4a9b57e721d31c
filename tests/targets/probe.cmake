# Whether this machine can build and run the target's programs: its compiler
# builds a program that uses the C++ library, and its emulator runs it. A
# missing compiler, library or emulator is a missing toolchain, not a fault of
# size-report: the target's phases skip, saying which Debian packages bring it.
#   cmake -D SOURCE_DIR=... -D WORK_DIR=... -D PRESET=... -D PACKAGES=... -P probe.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/probe")
load_toolchain()
if(toolchain)
  if(NOT target_compiler)
    skip("no ${CMAKE_CXX_COMPILER}")
  endif()
  # (Windows would look for MinGW's C++ runtime as DLLs beside the probe.)
  set(probe "${WORK_DIR}/probe/probe")
  set(probe_flags "")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    string(APPEND probe .exe)
    set(probe_flags -static)
  endif()
  file(WRITE "${WORK_DIR}/probe/probe.cpp"
       "#include <cstdio>\n#include <string>\nint main() { std::printf(\"%zu\", std::string(\"a\").size()); }\n")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_INIT} ${CMAKE_EXE_LINKER_FLAGS_INIT}")
  execute_process(
    COMMAND "${target_compiler}" ${flags} ${probe_flags} "${WORK_DIR}/probe/probe.cpp" -o "${probe}"
    RESULT_VARIABLE probe_result
    OUTPUT_VARIABLE probe_output
    ERROR_VARIABLE probe_output
  )
  if(NOT probe_result EQUAL 0)
    list(JOIN flags " " shown_flags)
    skip("${CMAKE_CXX_COMPILER} ${shown_flags} cannot build a C++ program:\n${probe_output}")
  endif()

  # Every command the emulator line names (not its options, paths or
  # VAR=value settings) must be here; the first is given by its full path,
  # since the suite starts it without a search.
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    if(NOT word MATCHES "^-|=|/")
      find_program(command_path NAMES "${word}" NO_CACHE)
      if(NOT command_path)
        skip("no ${word} to run the foreign binary")
      endif()
      if(NOT emulator)
        set(word "${command_path}")
      endif()
      unset(command_path)
    endif()
    list(APPEND emulator "${word}")
  endforeach()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${emulator})

  # Wine keeps its state in a prefix, and fontconfig its cache: the tests
  # use their own rather than the user's (a prefix may have been made before
  # 32-bit wine was installed; a home may have no cache wine can write).
  # They are given on the emulator's command line, so that the cases that
  # clear the program's environment keep them. The runner makes the prefix
  # on its first start, before the probe below.
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    find_program(env_command env NO_CACHE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${env_command}" "WINEPREFIX=${WORK_DIR}/wine"
        "XDG_CACHE_HOME=${WORK_DIR}/wine.cache" ${emulator})
  endif()

  # The emulator must run the toolchain's programs: wine without its 32-bit
  # half, say, runs a 32-bit program as a silent success.
  execute_process(
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${probe}"
    RESULT_VARIABLE probe_result
    OUTPUT_VARIABLE probe_output
    ERROR_VARIABLE probe_output
  )
  if(NOT probe_result EQUAL 0 OR NOT probe_output STREQUAL "1")
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " shown_emulator)
    skip("${shown_emulator} cannot run this toolchain's programs (status ${probe_result}):\n${probe_output}")
  endif()
endif()

set(target_system "${CMAKE_SYSTEM_NAME}")
set(target_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
# A board's qemu machine and flash base, for its serial image.
set(target_board "${size_report_qemu_machine}")
set(target_flash "${size_report_flash}")
save_for_later_phases(probed.cmake target_system target_compiler target_emulator target_board target_flash)
if(target_emulator)
  list(JOIN target_emulator " " shown_emulator)
  message("the toolchain builds ${target_system} programs, and ${shown_emulator} runs them")
else()
  message("the toolchain builds ${target_system} programs, which run here")
endif()
