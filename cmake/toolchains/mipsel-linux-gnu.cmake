# 32-bit MIPS Linux, little-endian (ILP32), with Debian's g++-mipsel-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(size_report_target mipsel-linux-gnu)
set(size_report_qemu qemu-mipsel)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
