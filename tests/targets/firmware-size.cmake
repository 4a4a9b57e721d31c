# Firmware must leave room for the user's own code on a 128 KiB flash part:
# the semihosting image's code and initialised data, and the serial image's
# .bin, each within 120 KiB, built for size (-Os, and no
# later -O flag that would undo it).
#   cmake -D WORK_DIR=... -P firmware-size.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_earlier_phases(probed packaged)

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
# The serial image as a user writes it to the board, in full.
get_filename_component(bin_folder "${target_program}" DIRECTORY)
file(SIZE "${bin_folder}/../share/size-report/size-report.bin" serial_flash)
set(images semihosting serial)
set(sizes "${flash}" "${serial_flash}")
foreach(image bytes IN ZIP_LISTS images sizes)
  if(bytes GREATER 122880)
    message(FATAL_ERROR "the ${image} image takes ${bytes} bytes of flash, over its budget of 120 KiB")
  endif()
  message("the ${image} image takes ${bytes} bytes of flash, within its budget of 120 KiB")
endforeach()

file(STRINGS "${WORK_DIR}/build/CMakeCache.txt" release_flags REGEX "^CMAKE_(C|CXX)_FLAGS_RELEASE:")
foreach(flags IN LISTS release_flags)
  if(NOT flags MATCHES "-Os" OR flags MATCHES "-Os.* -O")
    message(FATAL_ERROR "the firmware is not built for size: ${flags}")
  endif()
endforeach()
message("the firmware is built for size: ${release_flags}")
