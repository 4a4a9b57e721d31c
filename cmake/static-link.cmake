# A fully static size-report starts without the dynamic loader relocating the
# C++ runtime, which is most of a run's cost, and runs on a device that lacks
# a matching runtime. Dropping the unused sections of the static libraries
# leaves fewer pages to fault in at start. Where the C library has a start-up
# that relocates the program itself (rcrt1.o: on Debian 12 glibc's for
# x86-64, i686 and aarch64), it is static-pie, loaded at a random address as a
# dynamic PIE is; elsewhere plain static. Some toolchains ship no static C or
# C++ library, so ask the linker first and fall back to the normal link.

include(CheckCXXSourceCompiles)

set(static_probe
  "#include <iostream>
  #include <string>
  int main() { std::cout << std::string(\"a\").size() << std::endl; }")
# (A driver that takes -static-pie for nothing, as clang's for WebAssembly,
# only warns.)
set(CMAKE_REQUIRED_FLAGS "-fPIE -Werror")
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,--gc-sections -Werror)
# (Only Linux's: other drivers may take -static-pie for a plain, even a
# dynamic, link, as MinGW's does.)
if(SIZE_REPORT_STATIC_PIE AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  check_cxx_source_compiles("${static_probe}" SIZE_REPORT_CAN_LINK_STATIC_PIE)
endif()
unset(CMAKE_REQUIRED_FLAGS)
set(static_link_options -static -Wl,--gc-sections)
set(size_report_static_pie OFF)
if(SIZE_REPORT_STATIC_PIE AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND SIZE_REPORT_CAN_LINK_STATIC_PIE)
  set(static_link_options -static-pie -Wl,--gc-sections)
  set(size_report_static_pie ON)
  set(can_link_statically ON)
  # The start-up relocates the program's every pointer (some 3100, most of
  # them the C++ runtime's); packed (DT_RELR, binutils 2.38, glibc 2.36) their
  # table takes 600 bytes rather than 75 KiB, and less time to walk.
  # Judged by the program linked, as the target's objdump reads it: a linker
  # that does not know the option only warns, whatever -Werror says.
  if(NOT DEFINED SIZE_REPORT_HAVE_PACKED_RELOCATIONS)
    set(probe "${PROJECT_BINARY_DIR}/CMakeFiles/packed-relocations")
    file(WRITE "${probe}/probe.cpp" "#include <iostream>
#if !__GLIBC_PREREQ(2, 36)
#error no packed relocations before glibc 2.36
#endif
int main() { std::cout << 1 << std::endl; }
")
    try_compile(probe_linked "${probe}/build" "${probe}/probe.cpp" COMPILE_DEFINITIONS -fPIE
                LINK_OPTIONS ${static_link_options} -Wl,-z,pack-relative-relocs COPY_FILE "${probe}/probe")
    set(packed OFF)
    if(probe_linked AND CMAKE_OBJDUMP)
      execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${probe}/probe" OUTPUT_VARIABLE headers ERROR_QUIET)
      if(headers MATCHES "\n +RELR +0x")
        set(packed ON)
      endif()
    endif()
    set(SIZE_REPORT_HAVE_PACKED_RELOCATIONS ${packed} CACHE INTERNAL "The static-pie program's relocations are packed")
    message(STATUS "Packing the static-pie program's relocations (DT_RELR) - ${packed}")
  endif()
  if(SIZE_REPORT_HAVE_PACKED_RELOCATIONS)
    list(APPEND static_link_options -Wl,-z,pack-relative-relocs)
  endif()
else()
  set(CMAKE_REQUIRED_LINK_OPTIONS ${static_link_options})
  check_cxx_source_compiles("${static_probe}" SIZE_REPORT_CAN_LINK_STATICALLY)
  set(can_link_statically "${SIZE_REPORT_CAN_LINK_STATICALLY}")
endif()
unset(CMAKE_REQUIRED_LINK_OPTIONS)

if(NOT can_link_statically)
  # A probe that cannot link at all (a full build folder, say) must not pass
  # for a toolchain without static libraries.
  check_cxx_source_compiles("int main() { return 0; }" SIZE_REPORT_CAN_LINK)
  if(NOT SIZE_REPORT_CAN_LINK)
    unset(SIZE_REPORT_CAN_LINK CACHE)
    unset(SIZE_REPORT_CAN_LINK_STATIC_PIE CACHE)
    unset(SIZE_REPORT_CAN_LINK_STATICALLY CACHE)
    message(FATAL_ERROR "size-report: the compiler cannot link even an empty program in "
                        "${PROJECT_BINARY_DIR} (is its file system full?), so whether it can link "
                        "statically is unknown")
  endif()
endif()
if(can_link_statically)
  target_link_options(size-report PRIVATE ${static_link_options})
  set(size_report_linked_statically ON)
  if(size_report_static_pie)
    target_compile_options(size-report PRIVATE -fPIE)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND SIZE_REPORT_STATIC_PIE)
    message(STATUS "This C library has no static-pie start-up (rcrt1.o): size-report is static, "
                   "at a fixed address")
  endif()
else()
  message(WARNING "SIZE_REPORT_STATIC: this toolchain cannot link a static C++ program, so size-report is linked dynamically")
endif()
