# Makes a release: hands these settings to the release program,
# tools/release/release.py (whose --help and docs/releasing.md say what it
# makes), run by Debian's python3 with this CMake to build with:
#   cmake [-D SIZE_REPORT_RELEASE_TARGETS="release;aarch64-linux-gnu;..."]
#         [-D SIZE_REPORT_SIGNING_KEY=<key id or fingerprint>]
#         [-D SIZE_REPORT_PACKAGE_CONTACT="Name <e-mail>"]
#         [-D SIZE_REPORT_PACKAGE_URL=<home page>]
#         [-D SIZE_REPORT_PACKAGE_REVISION=<N>] [-D SIZE_REPORT_BUILDER_ID=<URI>]
#         [-D SIZE_REPORT_VALID_FOR=<days>] [-D SIZE_REPORT_NEW_KEY=ON]
#         [-D SIZE_REPORT_REUSE_BUILDS=ON] [-D SIZE_REPORT_RELEASE_JOBS=<N>]
#         -P cmake/packaging/release.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
# Debian's own first: another python3 may come first on PATH.
find_program(python3 python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CACHE)
find_program(python3 python3 NO_CACHE)
if(NOT python3)
  message(FATAL_ERROR "release: no python3 here to run the release program with "
                      "(on Debian: apt-get install python3)")
endif()
set(options "--cmake=${CMAKE_COMMAND}")
foreach(setting IN ITEMS RELEASE_TARGETS:targets SIGNING_KEY:key PACKAGE_CONTACT:contact
                         PACKAGE_URL:home-page PACKAGE_REVISION:revision BUILDER_ID:builder-id
                         VALID_FOR:valid-for RELEASE_JOBS:jobs)
  string(REPLACE ":" ";" setting "${setting}")
  list(GET setting 0 variable)
  list(GET setting 1 option)
  if(DEFINED SIZE_REPORT_${variable})
    # (A ';' of the value would split it into arguments of its own.)
    string(REPLACE ";" "\\;" value "${SIZE_REPORT_${variable}}")
    list(APPEND options "--${option}=${value}")
  endif()
endforeach()
foreach(flag IN ITEMS REUSE_BUILDS NEW_KEY)
  if(SIZE_REPORT_${flag})
    string(TOLOWER "--${flag}" option)
    string(REPLACE "_" "-" option "${option}")
    list(APPEND options "${option}")
  endif()
endforeach()
execute_process(COMMAND "${python3}" "${source_dir}/tools/release/release.py" ${options}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "release: no release (release.py ended with status ${status})")
endif()
