# 32-bit ARM hard-float Linux (ILP32), with Debian's g++-arm-linux-gnueabihf.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(size_report_target arm-linux-gnueabihf)
set(size_report_qemu qemu-arm)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
