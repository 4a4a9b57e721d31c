# Shared by the GNU/Linux cross toolchain files, which set size_report_target
# (the GNU triple that names the compiler) and size_report_qemu (the qemu-user
# command for the target's processor) before including this.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER "${size_report_target}-g++")
include("${CMAKE_CURRENT_LIST_DIR}/../../targets/table.cmake")
size_report_require_compiler("${CMAKE_CXX_COMPILER}")

# The target's libraries live under their own root (on Debian,
# /usr/<triple>); ask the compiler where rather than assume it. Alpha's C
# library is libc.so.6.1.
foreach(size_report_libc_name IN ITEMS libc.so.6 libc.so.6.1)
  execute_process(
    COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${size_report_libc_name}
    OUTPUT_VARIABLE size_report_libc
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
  )
  if(IS_ABSOLUTE "${size_report_libc}")
    break()
  endif()
endforeach()
if(IS_ABSOLUTE "${size_report_libc}")
  get_filename_component(size_report_libc "${size_report_libc}" REALPATH)
  get_filename_component(size_report_root "${size_report_libc}" DIRECTORY)
  get_filename_component(size_report_root "${size_report_root}" DIRECTORY)
  set(CMAKE_FIND_ROOT_PATH "${size_report_root}")
  # qemu-user runs the foreign binary here, finding a dynamic build's loader
  # and libraries under the root; ctest and users get it the same way.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${size_report_qemu}" -L "${size_report_root}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${size_report_qemu}")
endif()

# Where the row's C and C++ libraries come from.
size_report_read_preset("${size_report_target}")
set(size_report_libraries "${target_libraries}")
set(size_report_root_packages "")
set(size_report_debian_root "")
if(target_libraries STREQUAL "debian")
  include("${CMAKE_CURRENT_LIST_DIR}/debian-root.cmake")
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
