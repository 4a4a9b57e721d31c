# MIPS32 release 6 Linux, little-endian (ILP32), with Debian's g++-mipsisa32r6el-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR mipsisa32r6el)
set(size_report_target mipsisa32r6el-linux-gnu)
set(size_report_qemu qemu-mipsel)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
