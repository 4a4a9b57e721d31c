# 64-bit IBM Z Linux (LP64, big-endian), with Debian's g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(size_report_target s390x-linux-gnu)
set(size_report_qemu qemu-s390x)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
