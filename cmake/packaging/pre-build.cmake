# Run by cpack (3.19 or later) on the files it has staged for a package,
# before packing them: every folder 0755, every file 0644 and the programs
# 0755, whatever the builder's umask, and every time the source date (which
# the .rpm's build only lowers times to: a file checked out before the
# commit was made would keep its own).

include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
size_report_set_package_rights("${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

size_report_files_under("${CPACK_TEMPORARY_INSTALL_DIRECTORY}" staged)
find_program(SIZE_REPORT_TOUCH touch)
if(SIZE_REPORT_TOUCH AND staged)
  execute_process(COMMAND "${SIZE_REPORT_TOUCH}" -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${staged}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()
