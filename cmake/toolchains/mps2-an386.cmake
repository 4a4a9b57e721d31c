# Arm MPS2 AN386 (Cortex-M4 with FPU, hard float), run here by qemu-system-arm's mps2-an386.
set(size_report_cpu_flags "-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16")
set(size_report_flash 0x0 0x400000)
set(size_report_ram 0x20000000 0x400000)
set(size_report_serial_port cmsdk 0x40004000 217)
set(size_report_qemu_machine mps2-an386)
include("${CMAKE_CURRENT_LIST_DIR}/common/bare-metal.cmake")
