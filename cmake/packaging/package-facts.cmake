# The packages' versions and change log entries of a revision of the
# project's version, and the maintainer they name unless told, by one rule
# for the build and the release program:
#
#   size_report_package_versions(<source dir> <revision>) sets, in the
#   caller's scope, size_report_version (the project's), size_report_deb_version
#   (1.0.0 for the first revision, as 1.0.0's first packages were; 1.0.0-N
#   after), size_report_rpm_version (version-release, 1.0.0-N) and
#   size_report_changes, the entries of changes.txt up to this revision's,
#   newest first, each "<version>-<revision>|<date>|<line>|<line>...". It
#   stops, naming the file, where changes.txt has no entry for this revision.
#
#   size_report_write_change_logs(<maintainer> <Debian file> <RPM file>)
#   writes those entries as a Debian and an RPM change log.
#
#   size_report_check_settings(<maintainer> <home page>) stops, naming it,
#   at a setting that would be syntax rather than a value somewhere it goes;
#   size_report_rpm_text and size_report_debian_maintainer write what
#   passes as rpm's recipe and Debian's Maintainer field read it.
#
#   cmake -D SOURCE_DIR=<dir> -D REVISION=<N> [-D CONTACT=...] [-D URL=...]
#         -P package-facts.cmake
#   prints them, with the maintainer and home page (the project's where not
#   given), checked, and the maintainer as Debian's Maintainer field takes
#   it, a "<name> <value>" line each (the release program's reading).

set(size_report_default_contact "size-report developers <size-report@example.org>")

function(size_report_package_versions source_dir revision)
  if(NOT revision MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "size-report: SIZE_REPORT_PACKAGE_REVISION is '${revision}', not a revision (1, 2, ...)")
  endif()
  file(STRINGS "${source_dir}/CMakeLists.txt" version REGEX "^  VERSION [0-9.]+$" LIMIT_COUNT 1)
  string(REGEX REPLACE "^  VERSION " "" version "${version}")
  file(STRINGS "${source_dir}/CMakeLists.txt" home_page REGEX "^  HOMEPAGE_URL \"[^\"]+\"$" LIMIT_COUNT 1)
  string(REGEX REPLACE "^  HOMEPAGE_URL \"([^\"]+)\"$" "\\1" home_page "${home_page}")
  set(deb_version "${version}")
  if(NOT revision EQUAL 1)
    string(APPEND deb_version "-${revision}")
  endif()

  # Newest first, so the entries from this revision's on are the change log.
  set(changes_file "${source_dir}/cmake/packaging/changes.txt")
  file(READ "${changes_file}" text)
  if(text MATCHES "[];|[]")
    message(FATAL_ERROR "size-report: ${changes_file} holds a ';', '|', '[' or ']', which this reading takes as "
                        "marks of its own: write them otherwise")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(entries "")
  set(entry "")
  set(taking OFF)
  set(date_pattern "(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] [A-Z][a-z][a-z] [0-9][0-9][0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\+0000")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    elseif(line MATCHES "^([0-9.]+-[1-9][0-9]*) (${date_pattern})$")
      if(entry)
        list(APPEND entries "${entry}")
      endif()
      set(entry "")
      if(CMAKE_MATCH_1 STREQUAL "${version}-${revision}")
        set(taking ON)
      endif()
      if(taking)
        set(entry "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
      endif()
    elseif(line MATCHES "^  ")
      if(entry)
        string(REGEX REPLACE "^  " "" line "${line}")
        string(APPEND entry "|${line}")
      endif()
    else()
      message(FATAL_ERROR "size-report: ${changes_file}: '${line}' is neither an entry's first line "
                          "('<version>-<revision> <date as in a Debian change log, in UTC>') nor a change "
                          "(indented by two spaces)")
    endif()
  endforeach()
  if(entry)
    list(APPEND entries "${entry}")
  endif()
  if(NOT taking)
    message(FATAL_ERROR "size-report: ${changes_file} has no entry for ${version}-${revision}: add one "
                        "saying why this revision is made, newest first")
  endif()

  set(size_report_version "${version}" PARENT_SCOPE)
  set(size_report_home_page "${home_page}" PARENT_SCOPE)
  set(size_report_deb_version "${deb_version}" PARENT_SCOPE)
  set(size_report_rpm_version "${version}-${revision}" PARENT_SCOPE)
  set(size_report_changes "${entries}" PARENT_SCOPE)
endfunction()

function(size_report_write_change_logs contact debian_file rpm_file)
  size_report_debian_maintainer("${contact}" debian_contact)
  set(debian_changelog "")
  set(rpm_changelog "")
  foreach(entry IN LISTS size_report_changes)
    string(REPLACE "|" ";" entry "${entry}")
    list(POP_FRONT entry version_revision date)
    # The first revision's .deb version is the bare version.
    string(REGEX REPLACE "-1$" "" deb_version "${version_revision}")
    string(REGEX REPLACE "^(...), ([0-9][0-9]) (...) ([0-9]+) .*" "\\1 \\3 \\2 \\4" rpm_date "${date}")
    string(APPEND debian_changelog "size-report (${deb_version}) unstable; urgency=medium\n\n")
    string(APPEND rpm_changelog "* ${rpm_date} ${contact} - ${version_revision}\n")
    foreach(line IN LISTS entry)
      string(REGEX REPLACE "^- " "* " debian_line "${line}")
      string(APPEND debian_changelog "  ${debian_line}\n")
      string(APPEND rpm_changelog "${line}\n")
    endforeach()
    string(APPEND debian_changelog "\n -- ${debian_contact}  ${date}\n\n")
    string(APPEND rpm_changelog "\n")
  endforeach()
  string(REGEX REPLACE "\n\n$" "\n" debian_changelog "${debian_changelog}")
  string(REGEX REPLACE "\n\n$" "\n" rpm_changelog "${rpm_changelog}")
  size_report_rpm_text("${rpm_changelog}" rpm_changelog)
  file(WRITE "${debian_file}" "${debian_changelog}")
  file(WRITE "${rpm_file}" "${rpm_changelog}")
endfunction()

# A control character (a newline adds a header to the .rpm's recipe), a ';'
# (a CMake list), a quote, a backslash or a bracket (CMake's quoting) is
# refused in either; so is a maintainer that is not "Name <e-mail>", and a
# home page that is not an http(s) URL without blanks or commas (which OCI's
# annotations split at), each '%' an escape of URLs (%7E). What passes is
# text to every format: size_report_rpm_text and
# size_report_debian_maintainer write it as rpm and Debian read it.
function(size_report_check_settings contact url)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 controls)
  set(refused "[]${controls};\"\\[]")
  set(marks "a control character, ';', a quote, a backslash or a bracket")
  if(contact MATCHES "${refused}" OR NOT contact MATCHES "^[^<>]+ <[^<>, ]+@[^<>, ]+>$")
    message(FATAL_ERROR "size-report: SIZE_REPORT_PACKAGE_CONTACT is '${contact}', not a maintainer as "
                        "'Name <e-mail>' without ${marks}")
  endif()
  if(url MATCHES "${refused}" OR NOT url MATCHES "^https?://[^ ,%]+(%[0-9A-Fa-f][0-9A-Fa-f][^ ,%]*)*$")
    message(FATAL_ERROR "size-report: SIZE_REPORT_PACKAGE_URL is '${url}', not an http:// or https:// URL "
                        "without a blank or a comma (%2C), each '%' an escape as %7E is, nor ${marks}")
  endif()
endfunction()

# Sets `out` to `text` as rpm's recipe reads it back: rpm expands each '%'
# as a macro, and '%%' as one '%'.
function(size_report_rpm_text text out)
  string(REPLACE "%" "%%" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets `out` to the maintainer `contact` as Debian's Maintainer field takes
# it: a comma ends a maintainer there, so a name holding one is quoted.
function(size_report_debian_maintainer contact out)
  if(contact MATCHES "^([^<]*,[^<]*) (<[^<>]+>)$")
    set(contact "\"${CMAKE_MATCH_1}\" ${CMAKE_MATCH_2}")
  endif()
  set(${out} "${contact}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  size_report_package_versions("${SOURCE_DIR}" "${REVISION}")
  if("${CONTACT}" STREQUAL "")
    set(CONTACT "${size_report_default_contact}")
  endif()
  if("${URL}" STREQUAL "")
    set(URL "${size_report_home_page}")
  endif()
  size_report_check_settings("${CONTACT}" "${URL}")
  set(size_report_default_contact "${CONTACT}")
  set(size_report_home_page "${URL}")
  size_report_debian_maintainer("${CONTACT}" debian_contact)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "version ${size_report_version}\nhome_page ${size_report_home_page}\ncontact ${size_report_default_contact}\ndebian_contact ${debian_contact}\ndeb_version ${size_report_deb_version}\nrpm_version ${size_report_rpm_version}")
endif()
