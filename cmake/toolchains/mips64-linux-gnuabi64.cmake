# 64-bit MIPS Linux, big-endian (LP64), with Debian's g++-mips64-linux-gnuabi64.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(size_report_target mips64-linux-gnuabi64)
set(size_report_qemu qemu-mips64)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
