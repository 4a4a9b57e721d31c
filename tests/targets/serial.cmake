# A board's serial image, in both the forms a user copies onto a board
# (share/size-report/size-report.hex, and size-report.bin at the flash base),
# loaded into qemu with no semihosting: the serial port must carry the report
# byte for byte and nothing after it, no semihosting trap may ever run (qemu's
# log of the code it translated holds no bkpt). (Its size is the
# firmware-size phase's to check.)
#   cmake -D WORK_DIR=... -D "EXPECTED=<nine values>" -P serial.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_earlier_phases(probed packaged)

get_filename_component(bin_folder "${target_program}" DIRECTORY)
set(images "${bin_folder}/../share/size-report")

expected_report("${EXPECTED}" expected)
list(GET target_flash 0 flash_base)
find_program(qemu qemu-system-arm NO_CACHE)
foreach(loaded IN ITEMS "size-report.hex" "size-report.bin,addr=${flash_base}")
  set(serial "${WORK_DIR}/serial.out")
  set(translated "${WORK_DIR}/serial-code.log")
  file(REMOVE "${serial}" "${translated}")
  # The report takes a tenth of a second; what comes in the rest of the time
  # would follow it.
  execute_process(
    COMMAND "${qemu}" -M "${target_board}" -nographic -monitor none -serial "file:${serial}"
            -device "loader,file=${images}/${loaded}" -d in_asm -D "${translated}"
    TIMEOUT 8
    OUTPUT_QUIET ERROR_QUIET
  )
  file(READ "${serial}" report)
  if(NOT report STREQUAL expected)
    message(FATAL_ERROR "${loaded} on the serial port:\n[${report}]\nexpected:\n${expected}")
  endif()
  file(STRINGS "${translated}" traps REGEX "bkpt")
  if(traps)
    message(FATAL_ERROR "${loaded} runs a semihosting trap:\n${traps}")
  endif()
  message("${loaded} prints the report on the serial port, and nothing else, with no trap")
endforeach()
