# 32-bit x86 Linux (ILP32), with Debian's g++-i686-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(size_report_target i686-linux-gnu)
set(size_report_qemu qemu-i386)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
