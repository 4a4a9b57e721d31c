# `cpack` in a build folder makes the packages that fit the build's target, of
# what `cmake --install` installs, each with a SHA-256 checksum file beside it
# in the format `sha256sum -c` reads: for Linux a .deb marked for the target's
# architecture, a .rpm and a .tar.gz, for Windows a .zip, for WASI and the
# boards a .tar.gz. `cpack --config CPackSourceConfig.cmake` makes a .tar.gz
# of the commit's sources.
#
# Each package is made by the tool made for it, so that nothing is unpacked
# or written again once made:
# - CPack stages the files (strip included) and makes the .rpm (rpmbuild,
#   with its own reproducibility settings, below);
# - dpkg-architecture names the .deb's architecture, dpkg-shlibdeps its
#   Depends, dpkg-gencontrol its control file (Installed-Size counted as dpkg
#   counts it) and dpkg-deb --root-owner-group builds it, sorted and dated by
#   SOURCE_DATE_EPOCH; Built-Using comes from the linker's map and dpkg-query
#   (linked-sources.cmake);
# - GNU tar and gzip -n make the .tar.gz, zip -X the .zip;
# - the target's strip and objdump check the program before it is packed;
# - git archive gives the source package the commit's files, as it packs
#   them (every member root's, in name order, dated by the commit), and
#   gzip -9n compresses them: the release's source package, byte for byte.
# What we add, and what retires it:
# - packages.cmake, run by CPack's External generator (CMake 3.19 or later,
#   which reads back the packages it makes), because CPack's TGZ and ZIP pack
#   in directory order and its DEB writes no Built-Using, sums
#   Installed-Size from the folders' sizes on disk and writes control.tar
#   with the umask's rights (3.25, and still 4.3, whose archives are at
#   least root's, CMP0206); the External
#   generator also leaves its <name>.json description beside the packages
#   (3.19 to 4.3), which the tests and the release command pass over;
# - pre-build.cmake: the staged files' rights and times, whatever the
#   builder's umask and checkout time (CPack has no setting for either, 4.3);
# - project-config.cmake: stale packages removed before each kind, the
#   program checked with strip, whose status CPack ignores (4.3), against
#   the objects' machine and against the configured linking, and the
#   source package taken from git;
# - files.cmake: a link of a plain name to a package folder whose path CPack
#   or rpmbuild cannot take (3.25 to 4.3).
# Where CMake 3.19, GNU tar, gzip or zip is missing, CPack's own generators
# make the archives, which then follow the builder; without them or dpkg-dev
# no .deb is made. Configuring says so.

# The values reach the packages as written, with no escaping of our own.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME "${size_report_package_name}")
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
if(size_report_toolchain)
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${size_report_toolchain}")
endif()
# The tools of our own packaging step.
find_program(SIZE_REPORT_TAR NAMES gtar tar)
find_program(SIZE_REPORT_ZIP zip)
find_program(SIZE_REPORT_DPKG_GENCONTROL dpkg-gencontrol)
find_program(SIZE_REPORT_DPKG_DEB dpkg-deb)
set(gnu_tar OFF)
if(SIZE_REPORT_TAR)
  execute_process(COMMAND "${SIZE_REPORT_TAR}" --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(gnu_tar ON)
  endif()
endif()
set(CPACK_SIZE_REPORT_ARCHIVE tar.gz)
set(archive_tools gnu_tar SIZE_REPORT_GZIP)
set(cpack_archive TGZ)
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_SIZE_REPORT_ARCHIVE zip)
  set(archive_tools SIZE_REPORT_ZIP)
  set(cpack_archive ZIP)
endif()
set(CPACK_SIZE_REPORT_DEB OFF)
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/packages.cmake")
foreach(tool IN LISTS archive_tools)
  if(NOT ${tool} OR CMAKE_VERSION VERSION_LESS 3.19)
    set(CPACK_GENERATOR "${cpack_archive}")
  endif()
endforeach()
if(NOT CPACK_GENERATOR STREQUAL "External")
  message(STATUS "CMake 3.19, GNU tar and gzip (zip for Windows) are not all here: CPack's own "
                 "generator makes the .${CPACK_SIZE_REPORT_ARCHIVE}, which follows this builder")
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # dpkg's own tools make the .deb, or none is made: CPack's DEB generator
  # cannot write Built-Using, nor count Installed-Size as dpkg does.
  if(CPACK_GENERATOR STREQUAL "External" AND SIZE_REPORT_DPKG_GENCONTROL AND SIZE_REPORT_DPKG_DEB)
    set(CPACK_SIZE_REPORT_DEB ON)
  elseif(CPACK_GENERATOR STREQUAL "External")
    message(STATUS "No .deb: no dpkg-gencontrol and dpkg-deb here (on Debian: apt-get install dpkg-dev)")
  else()
    message(STATUS "No .deb: it needs CMake 3.19, GNU tar and gzip")
  endif()
  find_program(SIZE_REPORT_RPMBUILD rpmbuild)
  if(SIZE_REPORT_RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
  else()
    message(STATUS "No rpmbuild here: no .rpm beside the .deb (on Debian: apt-get install rpm)")
  endif()
endif()

set(CPACK_SIZE_REPORT_GENERATORS "${CPACK_GENERATOR}")
# What cpack and the release command check and describe: the program as the
# build made it, how it was linked and by which compiler, and the linker's
# map of what went into it, the record of every library member it
# took in, made by the one link there is, with any generator. (The map's
# path is relative to the build folder, where every generator links, as an
# absolute one would have to pass the shell in every folder a user has.)
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-Map=size-report-map-check.map" SIZE_REPORT_LINKER_MAP)
set(link_map "")
if(SIZE_REPORT_LINKER_MAP)
  target_link_options(size-report PRIVATE "LINKER:-Map=size-report.map")
  set(link_map "${PROJECT_BINARY_DIR}/size-report.map")
else()
  message(STATUS "This linker writes no map of what it takes in: the .deb names no Built-Using")
endif()
set(CPACK_SIZE_REPORT_PROGRAM_FILES "${PROJECT_BINARY_DIR}/CMakeFiles/size-report-packaging")
string(CONCAT program_facts
  "set(program [==[$<TARGET_FILE:size-report>]==])\nset(link_map [==[${link_map}]==])\n"
  "set(linked_statically ${size_report_linked_statically})\n"
  "set(objects [==[$<TARGET_OBJECTS:size-report>]==])\n"
  "set(compiler [==[${CMAKE_CXX_COMPILER}]==])\nset(objdump [==[${CMAKE_OBJDUMP}]==])\n"
  "set(system [==[${CMAKE_SYSTEM_NAME}]==])\n"
  "set(library_origin [==[${size_report_libraries}]==])\n"
  "set(root_packages [==[${size_report_root_packages}]==])\n"
  "set(debian_root [==[${size_report_debian_root}]==])\n"
  "set(summary [==[${PROJECT_DESCRIPTION}]==])\n")
file(GENERATE OUTPUT "${CPACK_SIZE_REPORT_PROGRAM_FILES}/program-$<CONFIG>.cmake"
     CONTENT "${program_facts}")
set(CPACK_SIZE_REPORT_STRIP "${CMAKE_STRIP}")
# A toolchain file names the strip it needs and lacks.
set(CPACK_SIZE_REPORT_MISSING_STRIP "${size_report_missing_strip}")

set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/project-config.cmake")
set(CPACK_SIZE_REPORT_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_SIZE_REPORT_GIT "${GIT_EXECUTABLE}")
# The packed files' rights and times are set, not taken from the builder.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/pre-build.cmake")
set(CPACK_SIZE_REPORT_CHANGELOG "${PROJECT_BINARY_DIR}/doc/changelog")
set(CPACK_SIZE_REPORT_STATIC "${size_report_linked_statically}")
set(CPACK_SIZE_REPORT_LINTIAN_OVERRIDES "")
if(size_report_static_pie AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_SIZE_REPORT_LINTIAN_OVERRIDES "${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides-static-pie")
elseif(size_report_linked_statically AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  list(APPEND CPACK_SIZE_REPORT_LINTIAN_OVERRIDES "${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides")
endif()

# ---- .deb ----

# What debian/control.in, the description of the .deb's control file, takes
# from the build; packages.cmake has dpkg-gencontrol write it.
string(TOLOWER "${CPACK_PACKAGE_NAME}" CPACK_DEBIAN_PACKAGE_NAME)
set(CPACK_DEBIAN_PACKAGE_SOURCE "${PROJECT_NAME}")
size_report_debian_maintainer("${SIZE_REPORT_PACKAGE_CONTACT}" CPACK_DEBIAN_PACKAGE_MAINTAINER)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SIZE_REPORT_PACKAGE_URL}")

# A cross build with one of our toolchain files marks its .deb and .rpm with
# the architectures the table of targets gives its row; any other build's
# .deb is marked with the one dpkg-architecture gives the compiler's GNU
# triplet (a native build's is this machine's), forced (-f) so that a
# DEB_HOST_ARCH in the environment (dpkg-buildpackage's) relabels nothing,
# and its .rpm with the processor where RPM knows it. Where either cannot be
# known, that package is not made rather than a wrong one.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(CMAKE_CROSSCOMPILING)
    include("${CMAKE_CURRENT_LIST_DIR}/../targets/table.cmake")
    set(rpm_architectures "")
    foreach(row IN LISTS size_report_targets)
      size_report_read_target("${row}")
      list(APPEND rpm_architectures "${target_rpm_arch}")
      if(target_preset STREQUAL size_report_toolchain AND NOT target_rpm_arch STREQUAL "-"
         AND NOT CPACK_RPM_PACKAGE_ARCHITECTURE)
        set(CPACK_RPM_PACKAGE_ARCHITECTURE "${target_rpm_arch}")
      endif()
      if(target_preset STREQUAL size_report_toolchain AND NOT target_debian_arch STREQUAL "-"
         AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${target_debian_arch}")
      endif()
    endforeach()
    list(REMOVE_ITEM rpm_architectures "-")
    if(NOT CPACK_RPM_PACKAGE_ARCHITECTURE AND CMAKE_SYSTEM_PROCESSOR IN_LIST rpm_architectures)
      set(CPACK_RPM_PACKAGE_ARCHITECTURE "${CMAKE_SYSTEM_PROCESSOR}")
    endif()
  endif()
  set(triplet "${CMAKE_CXX_COMPILER_TARGET}")
  if(NOT triplet)
    execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -dumpmachine OUTPUT_VARIABLE triplet
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  find_program(SIZE_REPORT_DPKG_ARCHITECTURE dpkg-architecture)
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE AND SIZE_REPORT_DPKG_ARCHITECTURE AND triplet)
    execute_process(
      COMMAND "${SIZE_REPORT_DPKG_ARCHITECTURE}" -f -t "${triplet}" -qDEB_HOST_ARCH
      OUTPUT_VARIABLE debian_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
      RESULT_VARIABLE dpkg_result)
    if(dpkg_result EQUAL 0 AND debian_arch MATCHES "^[a-z0-9]+$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${debian_arch}")
    endif()
  endif()
  foreach(kind IN ITEMS DEB RPM)
    set(arch_variable CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    if(kind STREQUAL "RPM")
      set(arch_variable CPACK_RPM_PACKAGE_ARCHITECTURE)
    endif()
    if(CMAKE_CROSSCOMPILING AND NOT ${arch_variable})
      string(CONCAT CPACK_SIZE_REPORT_NO_${kind}
          "the ${kind} architecture of this toolchain's target (${triplet}, processor "
          "${CMAKE_SYSTEM_PROCESSOR}) is not known here; set ${arch_variable} to make one")
      list(REMOVE_ITEM CPACK_GENERATOR ${kind})
      if(kind STREQUAL "DEB")
        set(CPACK_SIZE_REPORT_DEB OFF)
      endif()
      message(STATUS "No ${kind} package: ${CPACK_SIZE_REPORT_NO_${kind}}")
    endif()
  endforeach()
endif()
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE MATCHES "^mips(64)?r6")
  list(APPEND CPACK_SIZE_REPORT_LINTIAN_OVERRIDES "${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides-mips-r6")
endif()
# A variant installs the same program, so it stands in for the main package
# and cannot be installed beside it.
set(CPACK_SIZE_REPORT_VARIANT_OF "")
if(NOT size_report_package_name STREQUAL PROJECT_NAME)
  set(CPACK_SIZE_REPORT_VARIANT_OF "${PROJECT_NAME}")
  set(CPACK_RPM_PACKAGE_CONFLICTS "${PROJECT_NAME}")
endif()

# A static size-report needs nothing installed beside it; a dynamic one needs
# the C and C++ runtimes it was linked against, which dpkg-shlibdeps reads
# from the libraries of the target's own Debian packages. A cross build has
# them only where they are installed for its architecture (multiarch); where
# they are not, its .deb names the packages of the libraries the program
# needs, by the names they have on Debian.
set(CPACK_SIZE_REPORT_SHLIBDEPS OFF)
if(NOT size_report_linked_statically AND CPACK_SIZE_REPORT_DEB)
  set(CPACK_SIZE_REPORT_SHLIBDEPS ON)
  if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND dpkg-query --show --showformat=\${Status}
                            "libstdc++6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}"
                    OUTPUT_VARIABLE runtime_status ERROR_QUIET)
    if(NOT runtime_status MATCHES "install ok installed")
      set(CPACK_SIZE_REPORT_SHLIBDEPS OFF)
      set(CPACK_SIZE_REPORT_READELF "${CMAKE_READELF}")
      message(STATUS "The .deb's Depends are named from the libraries the program needs: "
                     "dpkg-shlibdeps needs this target's own (dpkg --add-architecture "
                     "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}; apt-get install "
                     "libstdc++6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})")
    endif()
  endif()
endif()
# ---- .rpm ----

set(CPACK_PACKAGE_HOMEPAGE_URL "${SIZE_REPORT_PACKAGE_URL}")
# The settings as text to rpm's recipe, which CPack writes them into as they
# are.
size_report_rpm_text("${SIZE_REPORT_PACKAGE_URL}" CPACK_RPM_PACKAGE_URL)
size_report_rpm_text("${SIZE_REPORT_PACKAGE_CONTACT}" rpm_packager)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# The program's own licence; a static program's names the libraries linked
# in too, once they are known (project-config.cmake).
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# The copyright file as packaged, which project-config.cmake marks %license.
set(CPACK_SIZE_REPORT_COPYRIGHT "${CMAKE_INSTALL_DOCDIR}/copyright")
set(CPACK_RPM_PACKAGE_RELEASE "${SIZE_REPORT_PACKAGE_REVISION}")
# A static program needs nothing installed beside it; rpm's own reading of
# a static-pie one (an ELF shared object to it) would ask for the dynamic
# loader's rtld(GNU_HASH), which only glibc's package provides.
if(size_report_linked_statically)
  set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
endif()
# The project's own change log, rather than CPack's placeholder entry.
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/doc/rpm-changelog")
set(CPACK_RPM_PACKAGE_VENDOR "size-report developers")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The standard folders belong to the system's own packages.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
# The same bytes from every builder: no build host or time of its own, and
# every file's time the source date. rpmbuild's database (of the packages
# rpm installed, which a build never needs) in the build's own packaging
# folder rather than the builder's home, where Debian's rpm keeps it.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define _dbpath %{_topdir}/rpmdb"
  "%define packager ${rpm_packager}"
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
if(NOT CMAKE_VERSION VERSION_LESS 3.19 AND GIT_EXECUTABLE AND SIZE_REPORT_GZIP AND gnu_tar)
  set(CPACK_SOURCE_GENERATOR External)
endif()
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}")
string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${source_pattern}/\\.git/" "^${source_pattern}/build[^/]*/" "/_CPack_Packages/"
  "\\.(deb|rpm|tar\\.gz|zip|sha256)$")
string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" binary_pattern "${PROJECT_BINARY_DIR}")
list(APPEND CPACK_SOURCE_IGNORE_FILES "^${binary_pattern}/")

include(CPack)
