# Shared by the Windows toolchain files, which set size_report_target (the
# MinGW-w64 triple that names the compiler) before including this. The
# program runs here under wine, through the runner in run/.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER "${size_report_target}-g++")
include("${CMAKE_CURRENT_LIST_DIR}/../../targets/table.cmake")
size_report_require_compiler("${CMAKE_CXX_COMPILER}")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../run/wine-run.sh")
