# The manual page, the licence and the change log, installed where Debian's
# policy puts them, and compressed as it asks: gzip -9n, which stores no name
# and no time, so the bytes depend on the text alone. Without gzip they are
# installed as they are.

include("${CMAKE_CURRENT_LIST_DIR}/packaging/package-facts.cmake")
set(SIZE_REPORT_PACKAGE_CONTACT "${size_report_default_contact}"
    CACHE STRING "Maintainer that the packages and the change log name: Name <e-mail>")
set(SIZE_REPORT_PACKAGE_URL "${PROJECT_HOMEPAGE_URL}"
    CACHE STRING "The project's home page that the packages name")
# A rebuild of the same version with other bytes (newer libraries linked in)
# reaches apt and dnf users only as a newer revision, with an entry of its
# own in cmake/packaging/changes.txt saying why.
set(SIZE_REPORT_PACKAGE_REVISION 1 CACHE STRING "The packages' revision of this version: 1, 2, ...")
size_report_package_versions("${PROJECT_SOURCE_DIR}" "${SIZE_REPORT_PACKAGE_REVISION}")
size_report_check_settings("${SIZE_REPORT_PACKAGE_CONTACT}" "${SIZE_REPORT_PACKAGE_URL}")

find_program(SIZE_REPORT_GZIP gzip)
if(NOT SIZE_REPORT_GZIP)
  message(STATUS "No gzip here: the manual page and change log are installed uncompressed")
endif()
# The packaged paths of the program and, on a board, its firmware, as a
# copyright file's patterns (whose * takes any folder).
set(size_report_program_patterns "*${CMAKE_INSTALL_BINDIR}/size-report*")
if(SIZE_REPORT_BOARD_STREAMS)
  list(APPEND size_report_program_patterns "*${CMAKE_INSTALL_DATADIR}/size-report/*")
endif()
# Written now and at every install (and so at every cpack), so that a new
# commit re-dates them without a reconfigure; by a script rather than
# custom commands, whose outputs' paths may not hold a '#'.
file(WRITE "${PROJECT_BINARY_DIR}/CMakeFiles/size-report-documents.cmake"
  "set(SOURCE_DIR [==[${PROJECT_SOURCE_DIR}]==])\n"
  "set(GIT [==[${GIT_EXECUTABLE}]==])\n"
  "set(BINARY_DIR [==[${PROJECT_BINARY_DIR}]==])\n"
  "set(GZIP [==[${SIZE_REPORT_GZIP}]==])\n"
  "set(PROJECT_VERSION [==[${PROJECT_VERSION}]==])\n"
  "set(PACKAGE_REVISION [==[${SIZE_REPORT_PACKAGE_REVISION}]==])\n"
  "set(SIZE_REPORT_PACKAGE_CONTACT [==[${SIZE_REPORT_PACKAGE_CONTACT}]==])\n"
  "set(PACKAGE_URL [==[${SIZE_REPORT_PACKAGE_URL}]==])\n"
  "set(FACTS_FOLDER [==[${PROJECT_BINARY_DIR}/CMakeFiles/size-report-packaging]==])\n"
  "set(PROGRAM_PATTERNS [==[${size_report_program_patterns}]==])\n"
  "include([==[${PROJECT_SOURCE_DIR}/cmake/packaging/write-documents.cmake]==])\n")
function(size_report_write_documents)
  include("${PROJECT_BINARY_DIR}/CMakeFiles/size-report-documents.cmake")
endfunction()
size_report_write_documents()
install(SCRIPT "${PROJECT_BINARY_DIR}/CMakeFiles/size-report-documents.cmake")
if(SIZE_REPORT_GZIP)
  set(manual "${PROJECT_BINARY_DIR}/gzip/size-report.1.gz")
  set(changelog "${PROJECT_BINARY_DIR}/gzip/changelog.gz")
else()
  set(manual "${PROJECT_BINARY_DIR}/man/size-report.1")
  set(changelog "${PROJECT_BINARY_DIR}/doc/changelog")
endif()

install(FILES "${manual}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
# A revision after the first is Debian's own change to the version, whose
# change log Debian's policy names changelog.Debian.
get_filename_component(changelog_name "${changelog}" NAME)
if(NOT SIZE_REPORT_PACKAGE_REVISION EQUAL 1)
  string(REPLACE "changelog" "changelog.Debian" changelog_name "${changelog_name}")
endif()
install(FILES "${changelog}" DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME "${changelog_name}")
install(FILES "${PROJECT_BINARY_DIR}/doc/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
