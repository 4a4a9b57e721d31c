# Run by cpack (3.19 or later) on the files it has staged for a package,
# before packing them: every folder 0755, every file 0644 and the programs 0755, whatever the builder's
# umask; and every time the source date (which the .rpm's build only lowers
# times to: a file checked out before the commit was made would keep its
# own).

include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
size_report_set_package_rights("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

size_report_date_files("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
