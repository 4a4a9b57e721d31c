# Writes doc/copyright in the build folder, the copyright file every package
# holds, in Debian's machine-readable format: the project's own licence and,
# where the program is linked statically, a paragraph for each library the
# linker took code from, with its licence (licences.cmake). Included by
# write-documents.cmake; FACTS_FOLDER and CONFIG name the build's program,
# PROGRAM_PATTERNS the packaged paths that hold it, PACKAGE_URL the home page.
include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/linked-sources.cmake")

# `text` as the lines of a field's continuation: each indented by a space, an
# empty one as " .".
function(size_report_field_lines text out)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(indented "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND indented "\n ${line}")
  endforeach()
  set(${out} "${indented}" PARENT_SCOPE)
endfunction()

file(READ "${SOURCE_DIR}/LICENSE" licence_text)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" notice "${licence_text}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n+" "" licence_text "${licence_text}")
size_report_field_lines("${licence_text}" mit_lines)

set(libraries "")
size_report_glob_escape("${FACTS_FOLDER}" facts_pattern)
file(GLOB any_facts "${facts_pattern}/program-*.cmake")
if(any_facts)
  size_report_built_program("${FACTS_FOLDER}" "${CONFIG}")
  if(linked_statically AND EXISTS "${link_map}")
    size_report_linked_licences("${link_map}" libraries unknown)
    if(unknown)
      message(STATUS "size-report: the copyright file leaves out what no Debian package here holds: ${unknown}")
    endif()
  endif()
endif()

size_report_program_licence("${libraries}" program_licence)
set(library_paragraphs "")
set(named "")
foreach(library IN LISTS libraries)
  string(REPLACE "|" ";" library "${library}")
  list(GET library 0 source)
  list(GET library 1 version)
  list(GET library 2 expression)
  list(GET library 3 matched)
  list(GET library 4 copyright)
  list(APPEND named "${source} ${version}")
  if(expression MATCHES "^LicenseRef-")
    # No expression says all Debian's file says: its text is the licence's.
    file(READ "${copyright}" text)
    if(NOT matched)
      message(STATUS "size-report: no licence of ours is known for ${source} as ${copyright} has it: "
                     "the copyright file gives Debian's text of it as ${expression}")
    endif()
  else()
    set(text "")
    foreach(common IN ITEMS "LGPL-2.1-or-later=LGPL-2.1" "GPL-3.0-or-later=GPL-3" "Apache-2.0=Apache-2.0")
      string(REPLACE "=" ";" common "${common}")
      list(GET common 0 id)
      list(GET common 1 file_name)
      if(expression MATCHES "(^| )${id}( |$)")
        string(APPEND text "On Debian systems, the complete text of ${id} is in\n"
                           "/usr/share/common-licenses/${file_name}.\n")
      endif()
    endforeach()
    # No system keeps the exceptions' texts in one place: given in full.
    if(expression MATCHES " WITH ([^ ]+)")
      file(READ "${CMAKE_CURRENT_LIST_DIR}/licences/${CMAKE_MATCH_1}.txt" exception_text)
      string(APPEND text "\n${exception_text}")
    endif()
  endif()
  size_report_field_lines("${text}" text_lines)
  string(APPEND library_paragraphs "\nLicense: ${expression}${text_lines}"
    "\nComment: ${source} ${version}, as Debian builds it, linked into the program;"
    "\n its copyright holders are those that the copyright file of Debian's"
    "\n ${source} source package names.\n")
endforeach()

set(program_paragraph "")
if(named)
  list(JOIN named ", " named)
  string(JOIN " " patterns ${PROGRAM_PATTERNS})
  string(CONCAT program_paragraph "\nFiles: ${patterns}\nCopyright: ${holder}"
    "\n and the copyright holders of the libraries linked into it\nLicense: ${program_licence}"
    "\nComment: The program holds code of these libraries, linked in statically,"
    "\n each with its licence below: ${named}.\n")
endif()

file(WRITE "${BINARY_DIR}/doc/copyright.new"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: size-report\nUpstream-Contact: ${SIZE_REPORT_PACKAGE_CONTACT}\nSource: ${PACKAGE_URL}\n"
  "\nFiles: *\nCopyright: ${holder}\nLicense: MIT\n"
  "${program_paragraph}"
  "\nLicense: MIT${mit_lines}\n"
  "${library_paragraphs}")
file(RENAME "${BINARY_DIR}/doc/copyright.new" "${BINARY_DIR}/doc/copyright")
