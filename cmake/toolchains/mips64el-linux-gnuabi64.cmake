# A row of cmake/targets/table.cmake, which says what this target is and
# which Debian packages build and run it here.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(size_report_target mips64el-linux-gnuabi64)
set(size_report_qemu qemu-mips64el)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
