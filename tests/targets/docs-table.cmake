# Fails unless the table of targets in docs/targets.md has one row per row of
# the table of targets (cmake/targets/table.cmake), in its order, with the
# same Debian packages and the same long and std::string sizes.
#   cmake -D SOURCE_DIR=... -P docs-table.cmake
include("${SOURCE_DIR}/cmake/targets/table.cmake")
file(STRINGS "${SOURCE_DIR}/docs/targets.md" lines)

set(in_table OFF)
set(readme_rows "")
foreach(line IN LISTS lines)
  if(line MATCHES "^\\| Preset \\(toolchain file\\) \\|")
    set(in_table ON)
  elseif(in_table AND line MATCHES "^\\|[- |]+\\|$")
    # the header's rule
  elseif(in_table AND line MATCHES "^\\| `([^`]+)`[^|]*\\|[^|]*\\|([^|]*)\\| ([0-9]+) \\| ([0-9]+) \\|$")
    set(preset "${CMAKE_MATCH_1}")
    set(long "${CMAKE_MATCH_3}")
    set(string_object "${CMAKE_MATCH_4}")
    string(REGEX REPLACE "[`,]" " " packages "${CMAKE_MATCH_2}")
    separate_arguments(packages UNIX_COMMAND "${packages}")
    list(JOIN packages " " packages)
    list(APPEND readme_rows "${preset} ${packages} long=${long} string=${string_object}")
  elseif(in_table)
    break()
  endif()
endforeach()

set(table_rows "")
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  list(GET target_sizes 6 long)
  list(GET target_sizes 7 string_object)
  list(JOIN target_packages " " packages)
  list(APPEND table_rows "${target_preset} ${packages} long=${long} string=${string_object}")
endforeach()

if(NOT readme_rows STREQUAL table_rows)
  list(JOIN readme_rows "\n  " shown_readme)
  list(JOIN table_rows "\n  " shown_table)
  message(FATAL_ERROR "the table of targets in docs/targets.md reads\n  ${shown_readme}\n"
                      "but cmake/targets/table.cmake has\n  ${shown_table}")
endif()
message("the table of targets in docs/targets.md agrees with cmake/targets/table.cmake")
