# Writes, at install time, the Debian-format change log dated by the source
# date, and where GZIP is given the gzip -9n copies of it and of the manual
# page that the packages hold. Included by the install script that
# install-docs.cmake writes, which sets SOURCE_DIR, GIT, BINARY_DIR, GZIP,
# PROJECT_VERSION and SIZE_REPORT_PACKAGE_CONTACT.
include("${CMAKE_CURRENT_LIST_DIR}/../source-date.cmake")
size_report_source_date_epoch("${SOURCE_DIR}" "${GIT}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in" "${BINARY_DIR}/doc/changelog" @ONLY)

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
