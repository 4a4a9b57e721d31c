# A row of cmake/targets/table.cmake, which says what this target is and
# which Debian packages build and run it here.
set(CMAKE_SYSTEM_PROCESSOR alpha)
set(size_report_target alpha-linux-gnu)
set(size_report_qemu qemu-alpha)
include("${CMAKE_CURRENT_LIST_DIR}/common/gnu-linux.cmake")
# Every static program, a C one too, crashes before main under qemu-alpha 7.2
# (in the C library's __ctype_init); dynamic ones run. Linked dynamically by
# default, then; -DSIZE_REPORT_STATIC=ON still asks for a static link.
set(SIZE_REPORT_STATIC OFF CACHE BOOL "Link size-report fully statically, for the fastest start-up")
