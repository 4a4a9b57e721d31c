# Fails unless the README counts the targets as the table of targets has
# them: Linux on as many architectures as the Linux rows name, and as many
# microcontroller boards as there are board rows.
#   cmake -D SOURCE_DIR=... -P readme-counts.cmake
include("${SOURCE_DIR}/cmake/targets/table.cmake")
set(architectures "")
set(boards 0)
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  if(target_kind MATCHES "^(host|linux)$")
    list(APPEND architectures "${target_debian_arch}")
  elseif(target_kind STREQUAL "board")
    math(EXPR boards "${boards} + 1")
  endif()
endforeach()
list(REMOVE_DUPLICATES architectures)
list(LENGTH architectures architecture_count)
set(numbers one two three four five six seven eight nine ten eleven twelve)
math(EXPR board_index "${boards} - 1")
list(GET numbers ${board_index} boards_in_words)

file(READ "${SOURCE_DIR}/README.md" readme)
string(REGEX REPLACE "[ \n]+" " " readme "${readme}")
foreach(claim IN ITEMS "Linux on ${architecture_count} architectures"
                       "${boards_in_words} microcontroller boards")
  string(FIND "${readme}" "${claim}" found)
  if(found LESS 0)
    message(FATAL_ERROR "the README does not say \"${claim}\", as the table of targets has it")
  endif()
endforeach()
message("the README counts Linux on ${architecture_count} architectures and "
        "${boards_in_words} boards, as the table of targets has them")
