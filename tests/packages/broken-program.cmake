# A program cut short (a linker killed halfway), not made for the target or
# linked otherwise than configured must fail cpack with the reason and leave
# no package: a clone of the working tree is built, then its program is
# replaced by each broken one of the table in turn.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/packaging/files.cmake")
tracked_files_or_skip()
tools_or_skip(coreutils dd head)
file(REMOVE_RECURSE "${WORK_DIR}")
set(source "${WORK_DIR}/source")
clone_working_tree("${source}")
build_as_a_user("${source}" "${WORK_DIR}/build")
size_report_built_program("${WORK_DIR}/build/CMakeFiles/size-report-packaging" "")
if(NOT linked_statically)
  message(FATAL_ERROR "the build of ${source} was not linked statically, as a default build here is")
endif()
file(SIZE "${program}" size)
math(EXPR half "${size} / 2")
file(RENAME "${program}" "${WORK_DIR}/whole")
string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" program_pattern "${program}")

# case | shell command that writes the broken program to $1 from the whole
# one, $2, the licence, $3, or with the build's compiler, $4 | what cpack
# says of it, after the program's name
set(strip "is not one this target's strip can read \\([^)]*")
set(cases
  "empty|: >\"$1\"|${strip}it is empty"
  "half of it|head -c ${half} \"$2\" >\"$1\"|${strip}file format not recognized"
  "a text|cp \"$3\" \"$1\"|${strip}file format not recognized"
  "an unknown machine's|cp \"$2\" \"$1\" && printf '\\003\\000' >\"$1.machine\" && dd if=\"$1.machine\" of=\"$1\" bs=1 seek=18 conv=notrunc 2>/dev/null|${strip}Unable to recognise the format"
  # (The host's strip reads i386 code, as it reads any ELF its binutils know.)
  "i386 code|echo 'int main() {}' >\"$1.cpp\" && \"$4\" -m32 -c -o \"$1\" \"$1.cpp\"|is made for another machine \\(elf32-i386\\) than this build's compiler is \\(elf64-x86-64\\)"
  "a dynamic program|echo 'int main() {}' >\"$1.cpp\" && \"$4\" -o \"$1\" \"$1.cpp\"|is linked dynamically, but this build was configured to link it statically"
)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 command)
  list(GET row 2 expected)
  execute_process(COMMAND sh -c "${command}" sh "${program}" "${WORK_DIR}/whole" "${source}/LICENSE"
                          "${compiler}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND "${CMAKE_CPACK_COMMAND}" -G External -B "${WORK_DIR}/out"
    WORKING_DIRECTORY "${WORK_DIR}/build"
    RESULT_VARIABLE cpack_result
    OUTPUT_VARIABLE cpack_output
    ERROR_VARIABLE cpack_output
  )
  file(GLOB left "${WORK_DIR}/out/*.tar.gz" "${WORK_DIR}/out/*.deb" "${WORK_DIR}/out/*.sha256")
  string(REGEX REPLACE "[ \n]+" " " said "${cpack_output}")
  if(cpack_result EQUAL 0 OR left OR NOT said MATCHES "the program ${program_pattern} ${expected}")
    message(FATAL_ERROR "with ${name} for a program, cpack gave status ${cpack_result}, left "
                        "[${left}] and said:\n${cpack_output}")
  endif()
  message("with ${name} for a program, cpack fails as it should")
endforeach()
