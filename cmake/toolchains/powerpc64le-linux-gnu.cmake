# A row of cmake/targets/table.cmake, which says what this target is and
# which Debian packages build and run it here.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(size_report_target powerpc64le-linux-gnu)
set(size_report_qemu qemu-ppc64le)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
