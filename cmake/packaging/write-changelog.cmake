# Writes the Debian-format change log, dated by the source date, at build
# time; the file changes (and is compressed again) only when its text does.
#   cmake -D SOURCE_DIR=... -D GIT=... -D OUTPUT=... -D PROJECT_VERSION=...
#         -D SIZE_REPORT_PACKAGE_CONTACT=... -P cmake/packaging/write-changelog.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../source-date.cmake")
size_report_source_date_epoch("${SOURCE_DIR}" "${GIT}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in" "${OUTPUT}" @ONLY)
