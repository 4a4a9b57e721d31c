# 32-bit ARM soft-float EABI Linux (ILP32), with Debian's g++-arm-linux-gnueabi.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(size_report_target arm-linux-gnueabi)
set(size_report_qemu qemu-arm)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
