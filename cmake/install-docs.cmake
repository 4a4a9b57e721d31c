# The manual page, the licence and the change log, installed where Debian's
# policy puts them, and compressed as it asks: gzip -9n, which stores no name
# and no time, so the bytes depend on the text alone. Without gzip they are
# installed as they are.

set(SIZE_REPORT_PACKAGE_CONTACT "size-report developers <size-report@example.org>"
    CACHE STRING "Maintainer that the packages and the change log name: Name <e-mail>")

configure_file(man/size-report.1.in man/size-report.1 @ONLY)
set(manual "${PROJECT_BINARY_DIR}/man/size-report.1")
set(changelog "${PROJECT_BINARY_DIR}/doc/changelog")
# Dated at every build: a new commit re-dates it without a reconfigure.
add_custom_target(size-report-changelog ALL
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DGIT=${GIT_EXECUTABLE}"
          "-DOUTPUT=${changelog}" "-DPROJECT_VERSION=${PROJECT_VERSION}"
          "-DSIZE_REPORT_PACKAGE_CONTACT=${SIZE_REPORT_PACKAGE_CONTACT}"
          -P "${PROJECT_SOURCE_DIR}/cmake/packaging/write-changelog.cmake"
  BYPRODUCTS "${changelog}"
  VERBATIM)
find_program(SIZE_REPORT_GZIP gzip)
if(SIZE_REPORT_GZIP)
  set(compressed "")
  foreach(document IN ITEMS "${manual}" "${changelog}")
    get_filename_component(name "${document}" NAME)
    set(output "${PROJECT_BINARY_DIR}/gzip/${name}.gz")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${document}" "${PROJECT_BINARY_DIR}/gzip/${name}"
      COMMAND "${SIZE_REPORT_GZIP}" -9nf "${PROJECT_BINARY_DIR}/gzip/${name}"
      DEPENDS "${document}"
      VERBATIM
    )
    list(APPEND compressed "${output}")
  endforeach()
  add_custom_target(size-report-documents ALL DEPENDS ${compressed})
  add_dependencies(size-report-documents size-report-changelog)
  set(manual "${PROJECT_BINARY_DIR}/gzip/size-report.1.gz")
  set(changelog "${PROJECT_BINARY_DIR}/gzip/changelog.gz")
else()
  message(STATUS "No gzip here: the manual page and change log are installed uncompressed")
endif()

install(FILES "${manual}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${changelog}" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" RENAME copyright)
