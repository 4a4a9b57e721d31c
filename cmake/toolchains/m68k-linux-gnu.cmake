# Motorola 68k Linux (ILP32, big-endian, 2-byte alignment), with Debian's g++-m68k-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR m68k)
set(size_report_target m68k-linux-gnu)
set(size_report_qemu qemu-m68k)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
