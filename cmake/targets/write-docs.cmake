# Writes the tables of docs/targets.md that follow from the table of targets
# (table.cmake) and the boards' toolchain files, between the marks that name
# this script; -D OUTPUT=<file> writes the page elsewhere, for the test that
# holds the page to them.
# Run it after changing the table:  cmake -P cmake/targets/write-docs.cmake
cmake_minimum_required(VERSION 3.18)
include("${CMAKE_CURRENT_LIST_DIR}/table.cmake")
set(page "${CMAKE_CURRENT_LIST_DIR}/../../docs/targets.md")
if(NOT OUTPUT)
  set(OUTPUT "${page}")
endif()

set(targets
  "| Preset (toolchain file) | Target | Debian packages | Image platform | Program | C and C++ libraries | `long` | `std::string` |"
  "|---|---|---|---|---|---|---|---|")
# What each way of linking gives the program, and why a row has it.
set(program_static-pie "static-pie: its C library relocates it at start (rcrt1.o), so its address is random")
set(program_static "static, at a fixed address: its C library has no static-pie start-up (no rcrt1.o)")
set(program_dynamic "dynamic PIE, full RELRO: its toolchain has no static C++ runtime")
set(program_- "")
# Where each row's C and C++ libraries come from, and so whether a rebuild
# takes Debian's updates of them.
set(libraries_native "this machine's: Debian's current ones")
set(libraries_debian "Debian's current ones for its architecture, from a root of its packages (`libc6-dev` and the rest), else the cross toolchain's")
set(libraries_cross "the cross toolchain's: those it was built against (a port: Debian publishes none)")
set(libraries_- "")
set(boards
  "| Board | Target | UART0 at | Flash at | RAM at |"
  "|---|---|---|---|---|")
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  list(GET target_sizes 6 long)
  list(GET target_sizes 7 string_object)
  list(JOIN target_packages "` `" packages)
  set(preset "`${target_preset}`")
  if(target_preset STREQUAL "release")
    string(APPEND preset " (none)")
  endif()
  # A variant's report is not in the image: its architecture's first row is.
  size_report_variant_of("${target_preset}" variant_of)
  set(platform "")
  if(NOT target_image_platform STREQUAL "-" AND NOT variant_of)
    set(platform "`${target_image_platform}`")
  endif()
  list(APPEND targets
    "| ${preset} | ${target_description} | `${packages}` | ${platform} | ${program_${target_program}} | ${libraries_${target_libraries}} | ${long} | ${string_object} |")
  if(target_kind STREQUAL "board")
    size_report_load_toolchain("${CMAKE_CURRENT_LIST_DIR}/../.." "${target_preset}")
    list(GET size_report_serial_port 1 serial_port)
    list(GET size_report_flash 0 flash)
    list(GET size_report_ram 0 ram)
    list(APPEND boards "| `${target_preset}` | ${target_description} | `${serial_port}` | `${flash}` | `${ram}` |")
  endif()
endforeach()

file(READ "${page}" text)
foreach(table IN ITEMS targets boards)
  set(begin "<!-- the table of ${table}, written by cmake/targets/write-docs.cmake -->\n")
  set(end "<!-- end of the table of ${table} -->")
  string(FIND "${text}" "${begin}" start)
  string(FIND "${text}" "${end}" finish)
  if(start LESS 0 OR finish LESS start)
    message(FATAL_ERROR "docs/targets.md has no place marked for the table of ${table}")
  endif()
  string(LENGTH "${begin}" begin_length)
  math(EXPR after_begin "${start} + ${begin_length}")
  string(SUBSTRING "${text}" 0 ${after_begin} before)
  string(SUBSTRING "${text}" ${finish} -1 after)
  list(JOIN ${table} "\n" lines)
  set(text "${before}${lines}\n${after}")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
