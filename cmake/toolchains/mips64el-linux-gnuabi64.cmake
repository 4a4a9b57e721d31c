# 64-bit MIPS Linux, little-endian (LP64), with Debian's g++-mips64el-linux-gnuabi64.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(size_report_target mips64el-linux-gnuabi64)
set(size_report_qemu qemu-mips64el)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
