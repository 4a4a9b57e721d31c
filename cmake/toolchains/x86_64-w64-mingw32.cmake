# The x86_64-w64-mingw32 row of cmake/targets/table.cmake, run here under
# wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(size_report_target x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/common/mingw.cmake")
