# The same commit gives byte-identical binaries and packages in any folder and
# at any time. Timestamps (the change log's date, every packaged file's time)
# come from the source date (source-date.cmake); a tree with neither its git
# history nor a source package's commit time uses 0 (1970-01-01) and says so.

find_package(Git QUIET)
include("${CMAKE_CURRENT_LIST_DIR}/source-date.cmake")
size_report_source_date_epoch("${PROJECT_SOURCE_DIR}" "${GIT_EXECUTABLE}" size_report_source_date_epoch)
if(size_report_source_date_epoch STREQUAL "0" AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  message(STATUS "No git history or commit time for this source tree: packages are dated 1970-01-01 "
                 "(set SOURCE_DATE_EPOCH to date them otherwise)")
endif()

# No build or source path in the binary.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-ffile-prefix-map=a=b" SIZE_REPORT_HAVE_FILE_PREFIX_MAP)
if(SIZE_REPORT_HAVE_FILE_PREFIX_MAP)
  target_compile_options(size-report PRIVATE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()
