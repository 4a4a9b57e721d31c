# 64-bit Windows (LLP64), with Debian's g++-mingw-w64-x86-64. The program runs
# here under wine (Debian's wine and wine64); WINEDEBUG=-all keeps wine's own
# diagnostics off the program's stderr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all wine)
# Wine makes its prefix on first start, and says so on stderr.
set(size_report_emulator_setup env WINEDEBUG=-all wineboot --init)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
