# Firmware must leave room for the user's own code on a 128 KiB flash part:
# its code and initialised data within 120 KiB.
#   cmake -D WORK_DIR=... -P firmware-size.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_phases(probed packaged)

string(REGEX REPLACE "g\\+\\+$" "size" size_tool "${target_compiler}")
execute_process(
  COMMAND "${size_tool}" "${target_program}"
  OUTPUT_VARIABLE sections
  COMMAND_ERROR_IS_FATAL ANY
)
if(NOT sections MATCHES "\n *([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
  message(FATAL_ERROR "cannot read ${size_tool}'s account of ${target_program}:\n${sections}")
endif()
math(EXPR flash "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
if(flash GREATER 122880)
  message(FATAL_ERROR "the firmware takes ${flash} bytes of flash, over its budget of 120 KiB")
endif()
message("the firmware takes ${flash} bytes of flash, within its budget of 120 KiB")
