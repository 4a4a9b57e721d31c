# 64-bit RISC-V Linux (LP64), with Debian's g++-riscv64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(size_report_target riscv64-linux-gnu)
set(size_report_qemu qemu-riscv64)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
