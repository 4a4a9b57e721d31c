# The i686-w64-mingw32 row of cmake/targets/table.cmake, run here under
# 32-bit wine (wine32:i386 needs dpkg --add-architecture i386 first).
# Without wine32, wine runs the program as a silent success.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(size_report_target i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/common/mingw.cmake")
