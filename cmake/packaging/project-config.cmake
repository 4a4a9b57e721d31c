# Read by cpack as it runs, before it makes each kind of package: the
# checks and settings that must see the packaging moment itself.

include("${CMAKE_CURRENT_LIST_DIR}/../source-date.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/linked-sources.cmake")
set(source_package OFF)
if(CPACK_INSTALLED_DIRECTORIES)
  set(source_package ON)
endif()

# Every packaged file's time is the source date, read again now, so that a
# commit made since configuring dates the packages.
size_report_source_date_epoch("${CPACK_SIZE_REPORT_SOURCE_DIR}" "${CPACK_SIZE_REPORT_GIT}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

if(NOT CPACK_PACKAGE_DIRECTORY MATCHES "${size_report_plain_path}")
  size_report_plain_path_to("${CPACK_PACKAGE_DIRECTORY}" CPACK_PACKAGE_DIRECTORY)
endif()

# A run that fails or is stopped must not leave the last run's packages
# looking current beside its own: this kind's packages and those of the
# kinds packed after it go before it is made, checksum files first.
size_report_glob_escape("${CPACK_PACKAGE_DIRECTORY}" package_folder)
set(named "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}")
set(stale "")
set(later OFF)
foreach(kind IN LISTS CPACK_SIZE_REPORT_GENERATORS)
  if(kind STREQUAL CPACK_GENERATOR)
    set(later ON)
  endif()
  if(later AND NOT source_package)
    set(kind_packages "")
    if(kind STREQUAL "RPM")
      file(GLOB kind_packages "${package_folder}/*.rpm")
    elseif(kind STREQUAL "External")
      # CPack's External generator also leaves its description of the
      # package, <name>.json, as a package of its own.
      file(GLOB kind_packages "${package_folder}/*.deb")
      list(APPEND kind_packages "${named}.${CPACK_SIZE_REPORT_ARCHIVE}" "${named}.json")
    else()
      list(APPEND kind_packages "${named}.${CPACK_SIZE_REPORT_ARCHIVE}")
    endif()
    list(APPEND stale ${kind_packages})
  endif()
endforeach()
if(source_package)
  set(stale "${named}.tar.gz" "${named}.json")
endif()
foreach(package IN LISTS stale)
  file(REMOVE "${package}.sha256")
  file(REMOVE "${package}")
endforeach()

if(source_package)
  # The commit checked out, whatever else the working tree holds, taken out
  # of git inside the package folder; `git archive` writes the commit's time
  # into cmake/commit-time, which dates a build of the unpacked tree.
  size_report_is_own_git_tree("${CPACK_SIZE_REPORT_SOURCE_DIR}" "${CPACK_SIZE_REPORT_GIT}" own_tree)
  set(CPACK_SIZE_REPORT_SOURCE_PACKAGE ON)
  if(own_tree AND CPACK_GENERATOR STREQUAL "External")
    # packages.cmake packs git archive's tar itself: nothing to stage, and
    # no file list that a ';' in a committed name could split.
    set(CPACK_SIZE_REPORT_GIT_ARCHIVE ON)
    set(CPACK_EXTERNAL_ENABLE_STAGING OFF)
  elseif(own_tree)
    set(committed "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/committed-sources")
    file(REMOVE_RECURSE "${committed}")
    file(MAKE_DIRECTORY "${committed}")
    execute_process(
      COMMAND "${CPACK_SIZE_REPORT_GIT}" archive --format=tar -o "${committed}.tar" HEAD
      WORKING_DIRECTORY "${CPACK_SIZE_REPORT_SOURCE_DIR}"
      RESULT_VARIABLE archive_result
    )
    if(archive_result EQUAL 0)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${committed}.tar"
                      WORKING_DIRECTORY "${committed}" RESULT_VARIABLE archive_result)
    endif()
    file(REMOVE "${committed}.tar")
    if(NOT archive_result EQUAL 0)
      message(FATAL_ERROR "cpack: could not take the commit's files out of git (${archive_result})")
    endif()
    set(CPACK_INSTALLED_DIRECTORIES "${committed};/")
    # The commit holds nothing to leave out.
    set(CPACK_IGNORE_FILES "")
  endif()
  return()
endif()

# CPack's own DEB generator writes neither Built-Using nor a dynamic
# program's Depends: dpkg's tools make the .deb, in cpack's default run.
if(CPACK_GENERATOR STREQUAL "DEB")
  message(FATAL_ERROR "cpack: CPack's DEB generator is not used here: run cpack without -G to make "
                      "the .deb with dpkg-deb (on Debian: apt-get install dpkg-dev)")
endif()

# The program as the build left it. CPack strips a copy of it, but packs the
# copy whatever strip says: a build cut short (a linker killed halfway) can
# leave an empty or partial program that make takes as up to date. The
# target's own strip refuses one that is empty, cut short or not the
# target's, and so does cpack.
size_report_built_program("${CPACK_SIZE_REPORT_PROGRAM_FILES}" "${CPACK_BUILD_CONFIG}")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "cpack: the program ${program} does not exist: build it first "
                      "(cmake --build <build folder>)")
endif()
if(CPACK_SIZE_REPORT_MISSING_STRIP)
  message(FATAL_ERROR "cpack: the program cannot be stripped for its package: no "
                      "${CPACK_SIZE_REPORT_MISSING_STRIP} here")
elseif(CPACK_SIZE_REPORT_STRIP)
  set(checked "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/stripped-program")
  file(MAKE_DIRECTORY "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages")
  execute_process(COMMAND "${CPACK_SIZE_REPORT_STRIP}" -o "${checked}" "${program}"
                  RESULT_VARIABLE strip_result ERROR_VARIABLE strip_error
                  ERROR_STRIP_TRAILING_WHITESPACE)
  file(REMOVE "${checked}")
  file(SIZE "${program}" program_size)
  if(program_size EQUAL 0)
    # (GNU strip fails on an empty file without a word.)
    set(strip_error "it is empty")
  endif()
  if(NOT strip_result EQUAL 0)
    message(FATAL_ERROR "cpack: the program ${program} is not one this target's strip can "
                        "read (${strip_error}); build it again (cmake --build <build folder>) "
                        "before packaging")
  endif()
else()
  message(STATUS "cpack: this toolchain has no strip: the program is packed unchecked")
endif()

# A strip reads more than its own target's programs (the host's reads i386
# code, say), and a program left by another toolchain in a reused folder
# would be packed as this target's: its file format (class, byte order and
# machine), as the target's objdump names it, must be that of the objects
# the build's compiler made. (Not the architecture objdump names, which
# follows the libraries linked in: sparc:v9a for sparc:v9 objects.)
list(GET objects 0 object)
if(NOT EXISTS "${object}")
  message(FATAL_ERROR "cpack: the program's object file ${object} does not exist: build it again "
                      "(cmake --build <build folder>) before packaging")
endif()
foreach(file IN ITEMS object program)
  set(${file}_machine "")
  if(objdump)
    execute_process(COMMAND "${objdump}" -f "${${file}}" OUTPUT_VARIABLE header ERROR_QUIET)
  endif()
  # (A PE program's format is pei-<machine>, its objects' pe-<machine>.)
  if(objdump AND header MATCHES "file format ([^\n]+)")
    string(REGEX REPLACE "^pei-" "pe-" ${file}_machine "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(object_machine AND NOT program_machine STREQUAL object_machine)
  if(NOT program_machine)
    set(program_machine "no machine this build's objdump knows")
  endif()
  message(FATAL_ERROR "cpack: the program ${program} is made for another machine (${program_machine}) "
                      "than this build's compiler is (${object_machine}); build it again (cmake --build "
                      "<build folder>) before packaging")
endif()

# A Linux program linked otherwise than configured (a dynamic one, say, in a
# build configured static) would be packed with the wrong Depends and
# licences: the target's objdump lists the libraries it needs.
if(system STREQUAL "Linux" AND objdump)
  execute_process(COMMAND "${objdump}" -p "${program}" RESULT_VARIABLE objdump_result
                  OUTPUT_VARIABLE headers ERROR_VARIABLE objdump_error
                  ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT objdump_result EQUAL 0)
    message(FATAL_ERROR "cpack: ${objdump} cannot read the program ${program} (${objdump_error})")
  endif()
  set(found statically)
  if(headers MATCHES "\n *NEEDED ")
    set(found dynamically)
  endif()
  set(configured statically)
  if(NOT linked_statically)
    set(configured dynamically)
  endif()
  if(NOT found STREQUAL configured)
    message(FATAL_ERROR "cpack: the program ${program} is linked ${found}, but this build was "
                        "configured to link it ${configured}; build it again (cmake --build "
                        "<build folder>) before packaging")
  endif()
elseif(system STREQUAL "Linux")
  message(STATUS "cpack: this toolchain has no objdump: how the program is linked is not checked")
endif()

# rpm takes the copyright file for documentation, which a system may leave
# out (--excludedocs), unless it is marked as the licence. Its path needs the
# prefix, which the RPM generator sets to its default, /usr, only after this.
if(CPACK_GENERATOR STREQUAL "RPM")
  if(NOT CPACK_PACKAGING_INSTALL_PREFIX)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  endif()
  set(CPACK_RPM_USER_FILELIST "%license ${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_SIZE_REPORT_COPYRIGHT}")
endif()

# An .rpm's License names what the program holds: the libraries linked in
# are known only once it is linked.
if(CPACK_GENERATOR STREQUAL "RPM" AND linked_statically AND EXISTS "${link_map}")
  size_report_linked_licences("${link_map}" libraries unknown)
  size_report_program_licence("${libraries}" CPACK_RPM_PACKAGE_LICENSE)
endif()

# The hooks that make the packages alike for every builder (pre-build.cmake)
# run from CMake 3.19 on.
if(CMAKE_VERSION VERSION_LESS 3.19)
  message(STATUS "cpack: CMake ${CMAKE_VERSION} runs no packaging hooks: these packages follow "
                 "this builder (rights, owners, order); byte-identical packages need CMake 3.19")
endif()

# A .deb or .rpm marked for the wrong machine would install there and not
# run: where the target's architecture is not known, none is made.
if(CPACK_GENERATOR STREQUAL "RPM" AND CPACK_SIZE_REPORT_NO_RPM)
  message(FATAL_ERROR "cpack: no RPM package: ${CPACK_SIZE_REPORT_NO_RPM}")
endif()
