# Read by cpack as it runs, before it makes each kind of package: the
# checks and settings that must see the packaging moment itself.

include("${CMAKE_CURRENT_LIST_DIR}/../source-date.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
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
# looking current beside its own: this kind's package and those of the
# kinds packed after it go before it is made, checksum files first.
size_report_glob_escape("${CPACK_PACKAGE_DIRECTORY}" package_folder)
set(stale "")
set(later OFF)
foreach(kind IN LISTS CPACK_SIZE_REPORT_GENERATORS)
  if(kind STREQUAL CPACK_GENERATOR)
    set(later ON)
  endif()
  if(later AND NOT source_package)
    if(kind STREQUAL "DEB")
      file(GLOB kind_packages "${package_folder}/*.deb")
    elseif(kind STREQUAL "RPM")
      file(GLOB kind_packages "${package_folder}/*.rpm")
    elseif(kind STREQUAL "ZIP")
      set(kind_packages "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip")
    else()
      set(kind_packages "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz")
    endif()
    list(APPEND stale ${kind_packages})
  endif()
endforeach()
if(source_package)
  set(stale "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz")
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
  if(own_tree)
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
else()
  # The program as the build left it, before CPack strips a copy of it
  # (which does not fail on a broken one).
  size_report_glob_escape("${CPACK_SIZE_REPORT_PROGRAM_FILES}" program_files)
  file(GLOB program_files "${program_files}/program-*.cmake")
  set(program_file "")
  foreach(candidate IN LISTS program_files)
    if(candidate MATCHES "-${CPACK_BUILD_CONFIG}\\.cmake$" OR NOT program_file)
      set(program_file "${candidate}")
    endif()
  endforeach()
  include("${program_file}")
  list(GET objects 0 object)
  include("${CMAKE_CURRENT_LIST_DIR}/check-program.cmake")
  size_report_check_program("${program}" "${object}")
endif()

# The hooks that make the packages alike for every builder (pre-build.cmake,
# post-build.cmake) run from CMake 3.19 on.
if(CMAKE_VERSION VERSION_LESS 3.19 AND NOT source_package)
  message(STATUS "cpack: CMake ${CMAKE_VERSION} runs no packaging hooks: these packages follow "
                 "this builder (rights, owners, order); byte-identical packages need CMake 3.19")
endif()

# A .deb or .rpm marked for the wrong machine would install there and not
# run: where the target's architecture is not known, none is made.
foreach(kind IN ITEMS DEB RPM)
  if(CPACK_GENERATOR STREQUAL kind AND CPACK_SIZE_REPORT_NO_${kind})
    message(FATAL_ERROR "cpack: no ${kind} package: ${CPACK_SIZE_REPORT_NO_${kind}}")
  endif()
endforeach()

if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  foreach(tool IN ITEMS file dpkg-shlibdeps)
    find_program(SIZE_REPORT_${tool} ${tool})
    if(NOT SIZE_REPORT_${tool})
      message(FATAL_ERROR "cpack: the dynamically linked program's .deb must declare what it needs, "
                          "which takes file and dpkg-shlibdeps (on Debian: apt-get install file dpkg-dev)")
    endif()
  endforeach()
endif()

# A cross build's dependencies: the Debian package of each library the
# program names.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_SIZE_REPORT_READELF)
  execute_process(
    COMMAND "${CPACK_SIZE_REPORT_READELF}" --dynamic "${program}"
    OUTPUT_VARIABLE dynamic_section
    RESULT_VARIABLE readelf_result
  )
  if(NOT readelf_result EQUAL 0)
    message(FATAL_ERROR "cpack: ${CPACK_SIZE_REPORT_READELF} cannot read ${program}")
  endif()
  set(library_packages
    libc.so.6=libc6 libc.so.6.1=libc6.1 libm.so.6=libc6 libm.so.6.1=libc6.1
    libstdc++.so.6=libstdc++6 libgcc_s.so.1=libgcc-s1 libgcc_s.so.2=libgcc-s2
  )
  set(depends "")
  string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic_section}")
  foreach(entry IN LISTS needed)
    string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" library "${entry}")
    set(package "")
    foreach(pair IN LISTS library_packages)
      if(pair MATCHES "^(.+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL library)
        set(package "${CMAKE_MATCH_2}")
      endif()
    endforeach()
    if(NOT package)
      message(FATAL_ERROR "cpack: no Debian package known for ${library}, which the program needs")
    endif()
    list(APPEND depends "${package}")
  endforeach()
  list(REMOVE_DUPLICATES depends)
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()

# A .zip stores its members' times as local time: packed in UTC, the same
# source date gives the same bytes in every time zone.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(ENV{TZ} "UTC0")
endif()
