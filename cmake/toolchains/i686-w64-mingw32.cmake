# 32-bit Windows (ILP32), with Debian's g++-mingw-w64-i686, run here under
# 32-bit wine (Debian's wine and wine32:i386, after dpkg --add-architecture
# i386). Without wine32, wine runs the program as a silent success.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(size_report_target i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/common/mingw.cmake")
