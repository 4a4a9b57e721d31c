# MIPS64 release 6 Linux, little-endian (LP64), with Debian's g++-mipsisa64r6el-linux-gnuabi64.
set(CMAKE_SYSTEM_PROCESSOR mipsisa64r6el)
set(size_report_target mipsisa64r6el-linux-gnuabi64)
set(size_report_qemu qemu-mips64el)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
