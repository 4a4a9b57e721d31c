# A maintainer and home page that hold what a package format reads as its
# own syntax (a comma ends a Debian maintainer, a '%' starts an rpm macro)
# reach the .deb and the .rpm as the text given, and lintian takes the
# .deb. Skips where dpkg-deb, rpm or lintian is missing.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip("dpkg lintian rpm" dpkg-deb lintian rpm rpmbuild)
file(REMOVE_RECURSE "${WORK_DIR}")
set(contact "Doe, Jane %{_bindir} <jane@example.org>")
set(home_page "https://x.example.org/~jane/%7Bsize-report%7D/%define")
build_as_a_user("${SOURCE_DIR}" "${WORK_DIR}/build" -DCMAKE_BUILD_TYPE=Release
                "-DSIZE_REPORT_PACKAGE_CONTACT=${contact}" "-DSIZE_REPORT_PACKAGE_URL=${home_page}")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" WORKING_DIRECTORY "${WORK_DIR}/build" OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB deb_file "${WORK_DIR}/build/*.deb")
execute_process(COMMAND "${dpkg_deb}" --field "${deb_file}" Maintainer Homepage OUTPUT_VARIABLE fields
                COMMAND_ERROR_IS_FATAL ANY)
set(expected "Maintainer: \"Doe, Jane %{_bindir}\" <jane@example.org>\nHomepage: ${home_page}\n")
if(NOT fields STREQUAL expected)
  message(FATAL_ERROR "the .deb has the fields\n${fields}not\n${expected}")
endif()
lint_deb("${deb_file}")
file(GLOB rpm_file "${WORK_DIR}/build/*.rpm")
execute_process(COMMAND "${rpm}" --dbpath "${WORK_DIR}/rpmdb" -qp --queryformat "%{PACKAGER}|%{URL}|%{CHANGELOGNAME}\n" "${rpm_file}"
                OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
set(expected "${contact}|${home_page}|${contact} - 1.0.0-1\n")
if(NOT fields STREQUAL expected)
  message(FATAL_ERROR "the .rpm's packager, URL and change log's name are\n${fields}not\n${expected}")
endif()
message("the packages hold the maintainer and home page as given")
