# A row of cmake/targets/table.cmake, which says what this target is and
# which Debian packages build and run it here.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(size_report_target arm-linux-gnueabihf)
set(size_report_qemu qemu-arm)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
