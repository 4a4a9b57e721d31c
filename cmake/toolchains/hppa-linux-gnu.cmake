# PA-RISC Linux (ILP32, big-endian), with Debian's g++-hppa-linux-gnu.
set(CMAKE_SYSTEM_PROCESSOR hppa)
set(size_report_target hppa-linux-gnu)
set(size_report_qemu qemu-hppa)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
