# The same commit gives byte-identical binaries and packages in any folder and
# at any time. Timestamps (the change log's date, every packaged file's time)
# come from SOURCE_DATE_EPOCH when the environment sets it, otherwise from the
# time of the commit the source tree is at; a tree without its git history
# uses 0 (1970-01-01) and says so.

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(size_report_source_date_epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  set(size_report_source_date_epoch "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only this project's own history: a tree unpacked inside some other
    # repository must not take that one's commit time.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    )
    get_filename_component(git_top "${git_top}" REALPATH)
    get_filename_component(source_top "${PROJECT_SOURCE_DIR}" REALPATH)
    if(git_top STREQUAL source_top)
      execute_process(
        COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE size_report_source_date_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      )
    endif()
  endif()
  if(NOT size_report_source_date_epoch MATCHES "^[0-9]+$")
    message(STATUS "No git history for this source tree: packages are dated 1970-01-01 "
                   "(set SOURCE_DATE_EPOCH to date them otherwise)")
    set(size_report_source_date_epoch 0)
  endif()
  # For string(TIMESTAMP) in the rest of this configure.
  set(ENV{SOURCE_DATE_EPOCH} "${size_report_source_date_epoch}")
endif()

# No build or source path in the binary.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag("-ffile-prefix-map=a=b" SIZE_REPORT_HAVE_FILE_PREFIX_MAP)
if(SIZE_REPORT_HAVE_FILE_PREFIX_MAP)
  target_compile_options(size-report PRIVATE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()
