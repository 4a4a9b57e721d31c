# A board of cmake/targets/table.cmake: here its CPU's flags, memories,
# first UART and qemu-system-arm machine.
set(size_report_cpu_flags "-mcpu=cortex-m3 -mthumb")
set(size_report_flash 0x0 0x400000)
set(size_report_ram 0x20000000 0x400000)
set(size_report_serial_port cmsdk 0x40004000 217)
set(size_report_qemu_machine mps2-an385)
include("${CMAKE_CURRENT_LIST_DIR}/common/bare-metal.cmake")
