# A board of cmake/targets/table.cmake: here its CPU's flags, memories,
# first UART and qemu-system-arm machine.
set(size_report_cpu_flags "-mcpu=cortex-m33 -mthumb -mfloat-abi=hard -mfpu=fpv5-sp-d16")
set(size_report_flash 0x10000000 0x400000)
set(size_report_ram 0x38000000 0x200000)
set(size_report_serial_port cmsdk 0x50200000 173)
set(size_report_qemu_machine mps2-an505)
include("${CMAKE_CURRENT_LIST_DIR}/common/bare-metal.cmake")
