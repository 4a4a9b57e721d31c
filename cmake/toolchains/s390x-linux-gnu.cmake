# A row of cmake/targets/table.cmake, which says what this target is and
# which Debian packages build and run it here.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(size_report_target s390x-linux-gnu)
set(size_report_qemu qemu-s390x)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
