# Run by cpack (3.19 or later) on the files it has staged for a package,
# before packing them: for CPack's own .deb, the lintian overrides; every
# folder 0755, every file 0644 and the programs 0755, whatever the builder's
# umask; and every time the source date (which the .rpm's build only lowers
# times to: a file checked out before the commit was made would keep its
# own).

include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
# CPack's own .deb gets the lintian overrides that packages.cmake gives ours.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SIZE_REPORT_LINTIAN_OVERRIDES)
  set(text "")
  foreach(part IN LISTS CPACK_SIZE_REPORT_LINTIAN_OVERRIDES)
    file(READ "${part}" part_text)
    string(APPEND text "${part_text}")
  endforeach()
  file(WRITE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides/size-report"
       "${text}")
endif()
size_report_set_package_rights("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

size_report_date_files("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
