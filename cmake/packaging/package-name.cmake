# The toolchain file of ours the build uses (size_report_toolchain, its
# preset; empty for none) and the packages' name (size_report_package_name):
# the project's, but for a variant of an architecture's first row in the
# table of targets (another build for this very machine, clang-libcxx say),
# whose packages are size-report-<preset>, so that no two packages share a
# name, version and architecture. Their documents' folder follows the name,
# as Debian's policy asks, unless one was given.
set(size_report_toolchain "")
if(CMAKE_TOOLCHAIN_FILE)
  get_filename_component(toolchain_file "${CMAKE_TOOLCHAIN_FILE}" REALPATH)
  get_filename_component(toolchain_folder "${toolchain_file}" DIRECTORY)
  get_filename_component(our_toolchains "${PROJECT_SOURCE_DIR}/cmake/toolchains" REALPATH)
  if(toolchain_folder STREQUAL our_toolchains)
    get_filename_component(size_report_toolchain "${toolchain_file}" NAME_WE)
  endif()
endif()
set(size_report_package_name "${PROJECT_NAME}")
if(size_report_toolchain)
  include("${PROJECT_SOURCE_DIR}/cmake/targets/table.cmake")
  size_report_variant_of("${size_report_toolchain}" variant_of)
  if(variant_of)
    set(size_report_package_name "${PROJECT_NAME}-${size_report_toolchain}")
  endif()
endif()
if(CMAKE_INSTALL_DOCDIR STREQUAL "${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME}")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${size_report_package_name}")
endif()
