# 32-bit MIPS Linux, big-endian (ILP32), with Debian's g++-mips-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(size_report_target mips-linux-gnu)
set(size_report_qemu qemu-mips)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
