# A row of cmake/targets/table.cmake, which says what this target is and
# which Debian packages build and run it here.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(size_report_target riscv64-linux-gnu)
set(size_report_qemu qemu-riscv64)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
