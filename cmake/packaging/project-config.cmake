# Read by cpack as it runs, for each package it makes.

# The source package (CPackSourceConfig.cmake names the tree to pack): where
# the tree is its own git work tree, the commit checked out, whatever else
# the working tree holds.
include("${CMAKE_CURRENT_LIST_DIR}/../source-date.cmake")
if(CPACK_INSTALLED_DIRECTORIES)
  size_report_is_own_git_tree("${CPACK_SIZE_REPORT_SOURCE_DIR}" "${CPACK_SIZE_REPORT_GIT}" own_tree)
  if(own_tree)
    set(committed "${CPACK_TOPLEVEL_DIRECTORY}/committed-sources")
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
    # The commit holds nothing to leave out; the patterns, which match whole
    # paths, would only misfire on a build folder's name.
    set(CPACK_IGNORE_FILES "")
  endif()
endif()

# The hooks that make the packages alike for every builder (pre-build.cmake,
# post-build.cmake) run from CMake 3.19 on.
if(CMAKE_VERSION VERSION_LESS 3.19 AND NOT CPACK_INSTALLED_DIRECTORIES)
  message(STATUS "cpack: CMake ${CMAKE_VERSION} runs no packaging hooks: these packages follow "
                 "this builder (rights, owners, order); byte-identical packages need CMake 3.19")
endif()

# Every packaged file's time is the source date, read again now, so that a
# commit made since configuring dates the packages.
size_report_source_date_epoch("${CPACK_SIZE_REPORT_SOURCE_DIR}" "${CPACK_SIZE_REPORT_GIT}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")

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
  file(GLOB_RECURSE program "${CPACK_SIZE_REPORT_PROGRAM_DIR}/size-report")
  execute_process(
    COMMAND "${CPACK_SIZE_REPORT_READELF}" --dynamic ${program}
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
