# 64-bit ARM Linux (LP64), with Debian's g++-aarch64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(size_report_target aarch64-linux-gnu)
set(size_report_qemu qemu-aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
