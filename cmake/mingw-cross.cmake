# Shared by the Windows toolchain files, which set size_report_target (the
# MinGW-w64 triple that names the compiler) before including this. The
# program runs here under wine, through the runner beside the toolchain files.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER "${size_report_target}-g++")
include("${CMAKE_CURRENT_LIST_DIR}/targets.cmake")
size_report_require_compiler("${CMAKE_CXX_COMPILER}")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/toolchains/wine-run.sh")
# Wine makes its prefix on first start, and says so on stderr: the tests run
# this under the emulator first.
set(size_report_emulator_setup wineboot --init)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
