# 64-bit POWER Linux, big-endian (LP64), with Debian's g++-powerpc64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(size_report_target powerpc64-linux-gnu)
set(size_report_qemu qemu-ppc64)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
