# Shared by the microcontroller toolchain files, which set, before including
# this: size_report_cpu_flags (the compiler's CPU and floating-point flags),
# size_report_flash and size_report_ram (base and size of each, for the C
# library's linker script), size_report_serial_port (the first UART, as
# "cmsdk|nrf51 <base address> <115200-baud setting>"; the MPS2 AN505 and MPS3
# AN547 run Secure, so at the Secure alias) and size_report_qemu_machine
# (qemu-system-arm's name for the board). Debian's gcc-arm-none-eabi with picolibc
# (picolibc-arm-none-eabi, libstdc++-arm-none-eabi-picolibc) builds it; the
# C library's start-up sets up the vector table, .data and the FPU. The
# program's standard streams are the project's own (boards/), which the build
# adds for a board.

set(size_report_board ON)
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
include("${CMAKE_CURRENT_LIST_DIR}/../../targets/table.cmake")
size_report_require_compiler("${CMAKE_CXX_COMPILER}")

list(GET size_report_flash 0 size_report_flash_base)
list(GET size_report_flash 1 size_report_flash_size)
list(GET size_report_ram 0 size_report_ram_base)
list(GET size_report_ram 1 size_report_ram_size)
# picolibc hooks into GCC through a driver file of its own (include paths,
# start-up file, linker script, libraries); its C++ one serves the C source
# as well, which is only ever compiled here, never linked on its own.
set(size_report_c_library "--specs=picolibcpp.specs")
set(size_report_compile_flags
  "${size_report_cpu_flags} ${size_report_c_library} -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${size_report_compile_flags}")
set(CMAKE_CXX_FLAGS_INIT "${size_report_compile_flags}")
# Flash is what a microcontroller lacks most. (CMake would append its own -O3
# to release flags given as *_INIT, so they are set here whole.)
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags for Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags for Release builds")
# The "hosted" start-up calls exit with main's result, which semihosting
# hands to the host as the exit status, and installs no fault handler that
# would print on stdout. (A program that brings its own streams and _exit, as
# the serial image does, takes nothing from the semihosting library.)
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "--oslib=semihost --crt0=hosted -Wl,--gc-sections -Wl,--defsym=__flash=${size_report_flash_base} -Wl,--defsym=__flash_size=${size_report_flash_size} -Wl,--defsym=__ram=${size_report_ram_base} -Wl,--defsym=__ram_size=${size_report_ram_size}")

set(CMAKE_CROSSCOMPILING_EMULATOR
  "${CMAKE_CURRENT_LIST_DIR}/../run/semihosting-run.sh" "--machine=${size_report_qemu_machine}")
