# A fully static size-report starts without the dynamic loader relocating the
# C++ runtime, which is most of a run's cost, and runs on a device that lacks
# a matching runtime. Dropping the unused sections of the static libraries
# leaves fewer pages to fault in at start. Some toolchains ship no static C or
# C++ library, so ask the linker first and fall back to the normal link.

include(CheckCXXSourceCompiles)

set(static_link_options -static -Wl,--gc-sections)
set(CMAKE_REQUIRED_LINK_OPTIONS ${static_link_options})
check_cxx_source_compiles(
  "#include <iostream>
  #include <string>
  int main() { std::cout << std::string(\"a\").size() << std::endl; }"
  SIZE_REPORT_CAN_LINK_STATICALLY
)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

if(NOT SIZE_REPORT_CAN_LINK_STATICALLY)
  # A probe that cannot link at all (a full build folder, say) must not pass
  # for a toolchain without static libraries.
  check_cxx_source_compiles("int main() { return 0; }" SIZE_REPORT_CAN_LINK)
  if(NOT SIZE_REPORT_CAN_LINK)
    unset(SIZE_REPORT_CAN_LINK CACHE)
    unset(SIZE_REPORT_CAN_LINK_STATICALLY CACHE)
    message(FATAL_ERROR "size-report: the compiler cannot link even an empty program in "
                        "${PROJECT_BINARY_DIR} (is its file system full?), so whether it can link "
                        "statically is unknown")
  endif()
endif()
if(SIZE_REPORT_CAN_LINK_STATICALLY)
  target_link_options(size-report PRIVATE ${static_link_options})
  set(size_report_linked_statically ON)
else()
  message(WARNING "SIZE_REPORT_STATIC: this toolchain cannot link a static C++ program, so size-report is linked dynamically")
endif()
