# 64-bit SPARC Linux (LP64, big-endian), with Debian's g++-sparc64-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(size_report_target sparc64-linux-gnu)
set(size_report_qemu qemu-sparc64)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
