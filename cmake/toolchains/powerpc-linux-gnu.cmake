# 32-bit PowerPC Linux (ILP32, big-endian), with Debian's g++-powerpc-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(size_report_target powerpc-linux-gnu)
set(size_report_qemu qemu-ppc)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
