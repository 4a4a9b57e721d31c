# Arm MPS2 AN385 (Cortex-M3), run here by qemu-system-arm's mps2-an385.
set(size_report_cpu_flags "-mcpu=cortex-m3 -mthumb")
set(size_report_flash 0x0 0x400000)
set(size_report_ram 0x20000000 0x400000)
set(size_report_serial_port cmsdk 0x40004000 217)
set(size_report_qemu_machine mps2-an385)
include("${CMAKE_CURRENT_LIST_DIR}/common/bare-metal.cmake")
