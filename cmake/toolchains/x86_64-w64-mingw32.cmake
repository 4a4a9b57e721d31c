# 64-bit Windows (LLP64), with Debian's g++-mingw-w64-x86-64, run here under
# wine (Debian's wine and wine64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(size_report_target x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/common/mingw.cmake")
