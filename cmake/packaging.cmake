# `cpack` in a build folder makes the packages that fit the build's target, of
# what `cmake --install` installs, each with a SHA-256 checksum file beside it
# in the format `sha256sum -c` reads: for Linux a .deb marked for the target's
# architecture and a .tar.gz, for Windows a .zip, for WASI a .tar.gz.
# `cpack --config CPackSourceConfig.cmake` makes a .tar.gz of the sources.

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_CONTACT "${SIZE_REPORT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines short enough for a .deb's extended description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "size-report prints, in nine lines, how many bytes char, bool, int, float,"
  "double, short, long int and a std::string object take on the target it was"
  "built for, and how many characters a one-character string holds. Build it"
  "for the machine you care about and run it there, by hand or from a script."
)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

string(TOLOWER "${CMAKE_SYSTEM_NAME}" system)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR}")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR TGZ DEB)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

# Every packaged file's time is SOURCE_DATE_EPOCH's, as worked out at
# configure time unless cpack's own environment sets it.
set(CPACK_SIZE_REPORT_SOURCE_DATE_EPOCH "${size_report_source_date_epoch}")
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake")

# ---- .deb ----

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)

# CPack would mark the .deb with the build machine's architecture; a cross
# build needs the target's. Debian's multiarch tuple names it.
set(debian_architectures
  x86_64-linux-gnu=amd64 i386-linux-gnu=i386 aarch64-linux-gnu=arm64
  arm-linux-gnueabihf=armhf arm-linux-gnueabi=armel powerpc64le-linux-gnu=ppc64el
  powerpc-linux-gnu=powerpc riscv64-linux-gnu=riscv64 s390x-linux-gnu=s390x
)
foreach(entry IN LISTS debian_architectures)
  if(entry MATCHES "^${CMAKE_LIBRARY_ARCHITECTURE}=(.+)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(WARNING "No Debian architecture known for '${CMAKE_LIBRARY_ARCHITECTURE}'; set CPACK_DEBIAN_PACKAGE_ARCHITECTURE for the .deb")
endif()

# A static size-report needs nothing installed beside it; a dynamic one needs
# the C++ runtime it was linked against, which dpkg-shlibdeps can work out for
# a native build.
if(NOT size_report_linked_statically AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# ---- Sources ----

# Only what the repository tracks: no build folders, no git data, no packages
# made earlier. (CPack reads these patterns once more, hence the doubled
# backslashes.)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
set(CPACK_SOURCE_IGNORE_FILES
  "/\\\\.git/" "/build[^/]*/" "/_CPack_Packages/" "\\\\.(deb|tar\\\\.gz|zip|sha256)$")
file(RELATIVE_PATH binary_dir_in_source "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
if(binary_dir_in_source AND NOT binary_dir_in_source MATCHES "^\\.\\./")
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\\\\\1" binary_dir_pattern "${binary_dir_in_source}")
  list(APPEND CPACK_SOURCE_IGNORE_FILES "/${binary_dir_pattern}/")
endif()

include(CPack)
