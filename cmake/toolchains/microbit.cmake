# A board of cmake/targets/table.cmake: here its CPU's flags, memories,
# first UART and qemu-system-arm machine.
set(size_report_cpu_flags "-mcpu=cortex-m0 -mthumb")
set(size_report_flash 0x0 0x40000)
set(size_report_ram 0x20000000 0x4000)
set(size_report_serial_port nrf51 0x40002000 0x01D7E000)
set(size_report_qemu_machine microbit)
include("${CMAKE_CURRENT_LIST_DIR}/common/bare-metal.cmake")
