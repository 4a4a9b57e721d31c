# 64-bit POWER Linux, little-endian (LP64), with Debian's g++-powerpc64le-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(size_report_target powerpc64le-linux-gnu)
set(size_report_qemu qemu-ppc64le)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
