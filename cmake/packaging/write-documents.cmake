# Writes the manual page, dated by the source date, and the Debian- and
# RPM-format change logs of changes.txt's entries up to this revision's, where GZIP is given the gzip -9n copies of them that the
# packages hold, and the copyright file (write-copyright.cmake). Included when configuring and again at every install (and
# so at every cpack), so that a new commit re-dates them without a
# reconfigure; the variables SOURCE_DIR, GIT, BINARY_DIR, GZIP,
# PROJECT_VERSION, PACKAGE_REVISION,
# SIZE_REPORT_PACKAGE_CONTACT, PACKAGE_URL, FACTS_FOLDER and PROGRAM_PATTERNS
# say what to write; at an install, of the configuration installed.
include("${CMAKE_CURRENT_LIST_DIR}/../source-date.cmake")
# One writer at a time: cpacks of one build at once (each installs) would
# otherwise rename each other's half-written files away.
file(LOCK "${BINARY_DIR}/CMakeFiles/size-report-documents.lock" GUARD PROCESS TIMEOUT 600)
size_report_source_date_epoch("${SOURCE_DIR}" "${GIT}" epoch)
# string(TIMESTAMP) tells the time of SOURCE_DATE_EPOCH; the caller's is
# given back after.
set(caller_has_epoch OFF)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(caller_has_epoch ON)
  set(caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP manual_date "%Y-%m-%d" UTC)
if(caller_has_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${caller_epoch}")
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
configure_file("${SOURCE_DIR}/man/size-report.1.in" "${BINARY_DIR}/man/size-report.1" @ONLY)

include("${CMAKE_CURRENT_LIST_DIR}/package-facts.cmake")
size_report_package_versions("${SOURCE_DIR}" "${PACKAGE_REVISION}")
size_report_write_change_logs("${SIZE_REPORT_PACKAGE_CONTACT}" "${BINARY_DIR}/doc/changelog"
                              "${BINARY_DIR}/doc/rpm-changelog")

if(GZIP)
  foreach(document IN ITEMS man/size-report.1 doc/changelog)
    get_filename_component(name "${document}" NAME)
    set(compressed "${BINARY_DIR}/gzip/${name}.gz")
    file(MAKE_DIRECTORY "${BINARY_DIR}/gzip")
    execute_process(COMMAND "${GZIP}" -9nc "${BINARY_DIR}/${document}"
                    OUTPUT_FILE "${compressed}.new" RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
      file(REMOVE "${compressed}.new")
      message(FATAL_ERROR "size-report: ${GZIP} could not compress ${document} (${gzip_result})")
    endif()
    file(RENAME "${compressed}.new" "${compressed}")
  endforeach()
endif()

set(CONFIG "")
if(DEFINED CMAKE_INSTALL_CONFIG_NAME)
  set(CONFIG "${CMAKE_INSTALL_CONFIG_NAME}")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/write-copyright.cmake")
file(LOCK "${BINARY_DIR}/CMakeFiles/size-report-documents.lock" RELEASE)
