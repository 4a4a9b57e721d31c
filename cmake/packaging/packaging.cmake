# `cpack` in a build folder makes the packages that fit the build's target, of
# what `cmake --install` installs, each with a SHA-256 checksum file beside it
# in the format `sha256sum -c` reads: for Linux a .deb marked for the target's
# architecture and a .tar.gz, for Windows a .zip, for WASI a .tar.gz.
# `cpack --config CPackSourceConfig.cmake` makes a .tar.gz of the sources.

# The values reach the packages as written, with no escaping of our own.
set(CPACK_VERBATIM_VARIABLES ON)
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

# A build with one of our toolchain files is named after it, so that every
# target's packages can sit side by side on one release page (armel and armhf
# share a processor name; three toolchains build for this very machine).
string(TOLOWER "${CMAKE_SYSTEM_NAME}" system)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR}")
set(toolchain "")
if(CMAKE_TOOLCHAIN_FILE)
  get_filename_component(toolchain_file "${CMAKE_TOOLCHAIN_FILE}" REALPATH)
  get_filename_component(toolchain_folder "${toolchain_file}" DIRECTORY)
  get_filename_component(our_toolchains "${PROJECT_SOURCE_DIR}/cmake/toolchains" REALPATH)
  if(toolchain_folder STREQUAL our_toolchains)
    get_filename_component(toolchain "${toolchain_file}" NAME_WE)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${toolchain}")
  endif()
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR TGZ DEB)
  find_program(SIZE_REPORT_RPMBUILD rpmbuild)
  if(SIZE_REPORT_RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
  else()
    message(STATUS "No rpmbuild here: no .rpm beside the .deb (on Debian: apt-get install rpm)")
  endif()
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_SIZE_REPORT_GENERATORS "${CPACK_GENERATOR}")
# What cpack checks the program against: the compiler's own object for it.
set(CPACK_SIZE_REPORT_PROGRAM_FILES "${PROJECT_BINARY_DIR}/CMakeFiles/size-report-packaging")
file(GENERATE OUTPUT "${CPACK_SIZE_REPORT_PROGRAM_FILES}/program-$<CONFIG>.cmake" CONTENT
  "set(program [==[$<TARGET_FILE:size-report>]==])\nset(objects [==[$<TARGET_OBJECTS:size-report>]==])\n")

set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/project-config.cmake")
set(CPACK_SIZE_REPORT_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_SIZE_REPORT_GIT "${GIT_EXECUTABLE}")
# The packed files' rights are set, not taken from the builder's umask, and
# only the .deb carries what only Debian's tools read.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/pre-build.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/post-build.cmake")
set(CPACK_SIZE_REPORT_AR "${CMAKE_AR}")
set(CPACK_SIZE_REPORT_LINTIAN_OVERRIDES "")
if(size_report_linked_statically AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_SIZE_REPORT_LINTIAN_OVERRIDES "${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides")
endif()

# ---- .deb ----

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)

# CPack would mark a cross build's .deb and .rpm with the build machine's
# architecture (a native build's is right). One of our toolchains has the
# target's in its row of the table of targets; any other's follows its
# compiler: dpkg-architecture knows the Debian name of the compiler's GNU
# triplet, and the RPM name is the processor's where it is one the table
# names.
# Where it cannot be known, no .deb or .rpm is made rather than a wrong one.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include("${CMAKE_CURRENT_LIST_DIR}/../targets/table.cmake")
  set(rpm_architectures "")
  foreach(row IN LISTS size_report_targets)
    size_report_read_target("${row}")
    list(APPEND rpm_architectures "${target_rpm_arch}")
    if(target_preset STREQUAL toolchain AND NOT target_debian_arch STREQUAL "-")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${target_debian_arch}")
      set(CPACK_RPM_PACKAGE_ARCHITECTURE "${target_rpm_arch}")
    endif()
  endforeach()
  set(triplet "${CMAKE_CXX_COMPILER_TARGET}")
  if(NOT triplet)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -dumpmachine OUTPUT_VARIABLE triplet
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    find_program(SIZE_REPORT_DPKG_ARCHITECTURE dpkg-architecture)
    if(SIZE_REPORT_DPKG_ARCHITECTURE AND triplet)
      execute_process(
        COMMAND "${SIZE_REPORT_DPKG_ARCHITECTURE}" -t "${triplet}" -qDEB_HOST_ARCH
        OUTPUT_VARIABLE debian_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
        RESULT_VARIABLE dpkg_result)
      if(dpkg_result EQUAL 0 AND debian_arch MATCHES "^[a-z0-9]+$")
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${debian_arch}")
      endif()
    endif()
  endif()
  list(REMOVE_ITEM rpm_architectures "-")
  if(NOT CPACK_RPM_PACKAGE_ARCHITECTURE AND CMAKE_SYSTEM_PROCESSOR IN_LIST rpm_architectures)
    set(CPACK_RPM_PACKAGE_ARCHITECTURE "${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  foreach(kind IN ITEMS DEB RPM)
    set(arch_variable CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    if(kind STREQUAL "RPM")
      set(arch_variable CPACK_RPM_PACKAGE_ARCHITECTURE)
    endif()
    if(NOT ${arch_variable})
      string(CONCAT CPACK_SIZE_REPORT_NO_${kind}
          "the ${kind} architecture of this toolchain's target (${triplet}, processor "
          "${CMAKE_SYSTEM_PROCESSOR}) is not known here; set ${arch_variable} to make one")
      list(REMOVE_ITEM CPACK_GENERATOR ${kind})
      message(STATUS "No ${kind} package: ${CPACK_SIZE_REPORT_NO_${kind}}")
    endif()
  endforeach()
endif()
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE MATCHES "^mips(64)?r6")
  list(APPEND CPACK_SIZE_REPORT_LINTIAN_OVERRIDES "${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides-mips-r6")
endif()
if(toolchain AND NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_DEBIAN_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}.deb")
  set(size_report_rpm_file_name "${CPACK_PACKAGE_FILE_NAME}.rpm")
endif()

# A static size-report needs nothing installed beside it; a dynamic one needs
# the C and C++ runtimes it was linked against. dpkg-shlibdeps works them out
# for a native build; it cannot read a cross build's libraries, whose
# dependencies come from the libraries the program names instead.
if(NOT size_report_linked_statically AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(CMAKE_CROSSCOMPILING)
    set(CPACK_SIZE_REPORT_READELF "${CMAKE_READELF}")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

# ---- .rpm ----

set(SIZE_REPORT_PACKAGE_URL "${PROJECT_HOMEPAGE_URL}"
    CACHE STRING "The project's home page that the packages name")
set(CPACK_PACKAGE_HOMEPAGE_URL "${SIZE_REPORT_PACKAGE_URL}")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
if(size_report_rpm_file_name)
  set(CPACK_RPM_FILE_NAME "${size_report_rpm_file_name}")
endif()
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_VENDOR "size-report developers")
set(CPACK_RPM_PACKAGE_SUMMARY "Prints the sizes of the basic C++ types on this target")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The standard folders belong to the system's own packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# The same bytes from every builder: no build host or time of its own, and
# every file's time the source date.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define packager ${SIZE_REPORT_PACKAGE_CONTACT}"
  "%define _buildhost reproducible"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_date_epoch 1"
  "%define _build_id_links none")
# rpmbuild's own steps after installing (brp-strip and the like) would strip
# the stripped program again, dated by the build clock (a source date ahead
# of it gives new bytes at every cpack), and in a folder whose path is not
# ASCII would miss it and give other bytes.
set(CPACK_RPM_SPEC_INSTALL_POST "%{nil}")

# ---- Sources ----

# In a git work tree, exactly the files of the commit checked out, as git
# archive gives them at packaging time (project-config.cmake). Elsewhere, the
# tree less build folders, git data and packages made earlier; the patterns
# match whole paths, so each is anchored at the source tree.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${source_pattern}/\\.git/" "^${source_pattern}/build[^/]*/" "/_CPack_Packages/"
  "\\.(deb|rpm|tar\\.gz|zip|sha256)$")
string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" binary_pattern "${PROJECT_BINARY_DIR}")
list(APPEND CPACK_SOURCE_IGNORE_FILES "^${binary_pattern}/")

include(CPack)
