# A checkout whose path holds a ';' or a '#' is refused by the first
# configure, before CMake's compiler detection, which in such a folder
# removes a scratch folder by a path cut in two: each case's checkout sits
# beside a folder named as its path cut there, holding a file that must
# stay.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/support/checks.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")
set(problems "")
foreach(mark IN ITEMS semicolon hash)
  set(character ";")
  if(mark STREQUAL "hash")
    set(character "#")
  endif()
  set(sibling "${WORK_DIR}/${mark}/proj")
  file(WRITE "${sibling}/kept" "kept\n")
  # (Through the environment: a ';' in an argument would split it.)
  set(ENV{SIZE_REPORT_CHECKOUT} "${sibling}${character}2")
  execute_process(COMMAND sh -c "mkdir -p \"$SIZE_REPORT_CHECKOUT\" && cp -R \"$1\"/CMakeLists.txt \"$1\"/cmake \"$SIZE_REPORT_CHECKOUT\" && cd \"$SIZE_REPORT_CHECKOUT\" && \"$2\" -B build"
                          sh "${SOURCE_DIR}" "${CMAKE_COMMAND}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(result EQUAL 0 OR NOT said MATCHES "cannot build in a folder whose path holds a ';' or a '#'"
     OR NOT EXISTS "${sibling}/kept")
    list(APPEND problems "in a checkout whose path holds a ${mark}, cmake -B build gave status "
                         "${result}, left the folder beside it [${sibling}] or not, and said:\n${output}")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
message("a checkout whose path holds ';' or '#' is refused, and the folder beside it kept")
