# A board's firmware comes twice from the one main.cpp:
# - the semihosting image (the size-report target, installed as
#   bin/size-report), whose streams are a debug host's: what a debugger or
#   qemu's -kernel loads;
# - the serial image, which needs no host: its streams are the board's first
#   UART, and it never traps for one. Its raw forms are what a user copies
#   onto a board or hands a flash programmer: share/size-report/
#   size-report.bin, to be written at the flash base, and size-report.hex,
#   which carries its addresses; its ELF, size-report-serial.elf, gives a
#   debugger its symbols.
# Both carry the notices of the C library linked into them.

if(NOT size_report_serial_port)
  message(STATUS "No serial image: the toolchain names no UART (size_report_serial_port, as "
                 "\"cmsdk|nrf51 <base address> <115200-baud setting>\")")
  return()
endif()
list(GET size_report_serial_port 0 uart_kind)
list(GET size_report_serial_port 1 uart_base)
list(GET size_report_serial_port 2 uart_baud)
string(TOUPPER "${uart_kind}" uart_kind)
add_executable(size-report-serial main.cpp boards/serial-stdio.c)
target_compile_features(size-report-serial PRIVATE cxx_std_17)
# Built as the semihosting image is (no build paths in it, say).
# But for the stack protector: picolibc seeds its guard from getentropy, a
# semihosting call, which would trap on a board with no debug host.
target_compile_options(size-report-serial PRIVATE
  "$<FILTER:$<TARGET_PROPERTY:size-report,COMPILE_OPTIONS>,EXCLUDE,^-fstack-protector>")
target_compile_definitions(size-report-serial PRIVATE "SIZE_REPORT_UART_${uart_kind}"
  "SIZE_REPORT_UART_BASE=${uart_base}u" "SIZE_REPORT_UART_BAUD=${uart_baud}u")
set_target_properties(size-report-serial PROPERTIES
  SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY "$<1:${PROJECT_BINARY_DIR}>")

set(serial_images "${PROJECT_BINARY_DIR}/size-report.bin" "${PROJECT_BINARY_DIR}/size-report.hex")
add_custom_command(TARGET size-report-serial POST_BUILD
  COMMAND "${CMAKE_OBJCOPY}" -O binary "$<TARGET_FILE:size-report-serial>" "${PROJECT_BINARY_DIR}/size-report.bin"
  COMMAND "${CMAKE_OBJCOPY}" -O ihex "$<TARGET_FILE:size-report-serial>" "${PROJECT_BINARY_DIR}/size-report.hex"
  BYPRODUCTS ${serial_images}
  VERBATIM)
install(FILES "$<TARGET_FILE:size-report-serial>" ${serial_images}
        DESTINATION "${CMAKE_INSTALL_DATADIR}/size-report")

find_file(SIZE_REPORT_C_LIBRARY_NOTICES copyright
          PATHS /usr/share/doc/picolibc-arm-none-eabi NO_DEFAULT_PATH
          DOC "picolibc's licence notices, which copies of the firmware carry")
if(SIZE_REPORT_C_LIBRARY_NOTICES)
  install(FILES "${SIZE_REPORT_C_LIBRARY_NOTICES}" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
          RENAME picolibc-copyright)
else()
  message(WARNING "picolibc's licence notices were not found; set SIZE_REPORT_C_LIBRARY_NOTICES "
                  "to the file, which the firmware's packages must carry")
endif()
