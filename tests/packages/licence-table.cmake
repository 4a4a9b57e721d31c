# The table of the linked libraries' licences against the copyright files
# installed here: on Debian 12 every installed package a row names must still
# have the copyright file the row was read from, so that the table cannot go
# stale unnoticed; and a library is given a row's expression only where its
# packages' files match it. Skips elsewhere, or where no package a row names
# is installed.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
include("${SOURCE_DIR}/cmake/packaging/licences.cmake")

cmake_host_system_information(RESULT distribution QUERY DISTRIB_ID DISTRIB_VERSION_ID)
if(NOT distribution STREQUAL "debian;12")
  skip_check("the table of licences is read from Debian 12's copyright files; this is ${distribution}")
endif()

set(stale "")
set(checked "")
foreach(row IN LISTS size_report_library_licences)
  size_report_read_licence("${row}")
  foreach(pattern IN LISTS licence_patterns)
    execute_process(COMMAND dpkg-query --show "--showformat=\${db:Status-Status} \${Package}\n" "${pattern}"
                    OUTPUT_VARIABLE listed ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)installed [^\n]+" installed "${listed}")
    foreach(package IN LISTS installed)
      string(REGEX REPLACE "^\n?installed " "" package "${package}")
      file(SHA256 "/usr/share/doc/${package}/copyright" digest)
      list(APPEND checked "${package}")
      if(NOT digest STREQUAL licence_sha256)
        list(APPEND stale "${licence_source} (${package}: ${digest})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(stale)
  list(JOIN stale "; " stale)
  message(FATAL_ERROR "the table of licences was read from other copyright files than these, which must be "
                      "read again and their rows' expressions and digests updated: ${stale}")
endif()
if(NOT checked)
  skip_check("no package the table of licences names is installed")
endif()

# How a library's licence is read, case by case: source, its holders, then
# the expression and whether the table knows it.
set(cases
  "glibc|libc6-dev|LGPL-2.1-or-later|ON"
  "gcc-12|libstdc++-12-dev,libgcc-12-dev|GPL-3.0-or-later WITH GCC-exception-3.1|ON"
  # A cross C library names GCC in its Built-Using; its file, glibc's, says
  # nothing of GCC's licence.
  "gcc-12|libc6-dev-arm64-cross,libstdc++-12-dev-arm64-cross|GPL-3.0-or-later WITH GCC-exception-3.1|ON"
  # glibc's file is no reading of GCC's licence.
  "gcc-12|libc6-dev|LicenseRef-Debian-gcc-12|OFF"
  "glibc|libc6-dev,no-such-package|LicenseRef-Debian-glibc|OFF"
  "llvm-toolchain-14|libc++-14-dev-wasm32|Apache-2.0 WITH LLVM-exception|ON")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 source)
  list(GET case 1 holders)
  list(GET case 2 expected)
  list(GET case 3 expected_known)
  string(REPLACE "," ";" holders "${holders}")
  set(missing "")
  foreach(holder IN LISTS holders)
    if(NOT EXISTS "/usr/share/doc/${holder}/copyright" AND NOT holder STREQUAL "no-such-package")
      set(missing "${holder}")
    endif()
  endforeach()
  if(missing)
    message(STATUS "case ${source} from ${holders} not run: ${missing} is not installed")
    continue()
  endif()
  size_report_licence_of("${source}" "${holders}" "" expression known copyright)
  if(NOT expression STREQUAL expected OR NOT known STREQUAL expected_known)
    list(APPEND failures "${source} from ${holders}: '${expression}' (${known}), expected '${expected}' (${expected_known})")
  endif()
endforeach()
# A changed file matches no row.
set(size_report_library_licences
  "12 glibc libc6-dev 0000000000000000000000000000000000000000000000000000000000000000 | LGPL-2.1-or-later")
size_report_licence_of(glibc libc6-dev "" expression known copyright)
if(NOT expression STREQUAL "LicenseRef-Debian-glibc" OR known)
  list(APPEND failures "a changed copyright file of glibc still read as '${expression}'")
endif()
if(failures)
  message(FATAL_ERROR "licences read wrongly: ${failures}")
endif()
