# A board of cmake/targets/table.cmake: here its CPU's flags, memories,
# first UART and qemu-system-arm machine.
set(size_report_cpu_flags "-mcpu=cortex-m55 -mthumb -mfloat-abi=hard")
set(size_report_flash 0x10000000 0x80000)
set(size_report_ram 0x30000000 0x80000)
set(size_report_serial_port cmsdk 0x59303000 217)
set(size_report_qemu_machine mps3-an547)
include("${CMAKE_CURRENT_LIST_DIR}/common/bare-metal.cmake")
