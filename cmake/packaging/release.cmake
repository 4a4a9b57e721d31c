# Makes a release that anyone can check: every target's packages and the
# source package in one flat folder, build/dist/size-report-<version>/, with
# - size-report-<version>-<target>.spdx.json: an SPDX 2.3 document per
#   target, its packages with their checksums and the Debian source packages
#   of the libraries linked into the program, at the versions linked in (as
#   the linker's map and dpkg tell, which the .deb's Built-Using names too);
# - size-report-<version>.intoto.json: an in-toto statement of SLSA build
#   provenance: every package as a subject, the commit, the targets and the
#   toolchains' packages, and no times;
# - SHA256SUMS, for every other file but the signatures (sha256sum -c reads
#   it);
# - SHA256SUMS.asc and size-report-<version>.tar.gz.asc, detached OpenPGP
#   signatures by SIZE_REPORT_SIGNING_KEY through gpg (GNUPGHOME honoured);
#   without a key the set is unsigned, which this says;
# - size-report-<version>.oci.tar: an OCI image archive, one index with an
#   image per Linux target (image.cmake);
# and, with a key, the signed repositories build/dist/apt/ and
# build/dist/rpm/ beside it (repositories.cmake).
# The same commit, with the same toolchain packages, gives the same folder
# from any clone, the signatures aside. Run from the source tree's top:
#   cmake [-D SIZE_REPORT_RELEASE_TARGETS="release;aarch64-linux-gnu;..."]
#         [-D SIZE_REPORT_SIGNING_KEY=<key id or fingerprint>]
#         [-D SIZE_REPORT_PACKAGE_CONTACT="Name <e-mail>"]
#         [-D SIZE_REPORT_PACKAGE_URL=<home page>]
#         -P cmake/packaging/release.cmake
# Without SIZE_REPORT_RELEASE_TARGETS, every target this machine can build.
#
# All or nothing: everything that can be checked is, before the disk is
# touched (the targets, the key and gpg, the image's and repositories'
# tools, a tree that is the commit); the set is made in a staging folder of
# its own beside the release folder, every file read back and checked
# (sha256sum -c, gpgv), and only then put in the release folder's place,
# the repositories' too. A run that fails or is stopped leaves the earlier
# release and repositories as they were; the next run removes the staging
# folder it left.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${source_dir}/cmake/targets/table.cmake")
include("${source_dir}/cmake/source-date.cmake")
include("${source_dir}/cmake/packaging/files.cmake")
include("${source_dir}/cmake/packaging/linked-sources.cmake")
include("${source_dir}/cmake/packaging/image.cmake")
include("${source_dir}/cmake/packaging/repositories.cmake")

# Fails the release, removing what it has staged (but an earlier release
# moved aside there, which is left for its owner).
function(fail)
  string(JOIN "" text ${ARGN})
  if(DEFINED staging AND NOT EXISTS "${staging}/previous")
    remove_image_storage()
    file(REMOVE_RECURSE "${staging}")
  endif()
  message(FATAL_ERROR "release: ${text}")
endfunction()

# ---- Checked before anything is touched ----

file(STRINGS "${source_dir}/CMakeLists.txt" project_lines REGEX "^  (VERSION|HOMEPAGE_URL) ")
string(REGEX MATCH "VERSION ([0-9.]+)" version "${project_lines}")
set(version "${CMAKE_MATCH_1}")
string(REGEX MATCH "HOMEPAGE_URL \"([^\"]+)\"" homepage "${project_lines}")
set(homepage "${CMAKE_MATCH_1}")
if(DEFINED SIZE_REPORT_PACKAGE_URL)
  set(homepage "${SIZE_REPORT_PACKAGE_URL}")
endif()
string(REGEX REPLACE "/$" "" homepage "${homepage}")
find_program(git git NO_CACHE)
size_report_is_own_git_tree("${source_dir}" "${git}" own_tree)
if(NOT own_tree)
  fail("a release is made from a git checkout of size-report; ${source_dir} is none")
endif()
execute_process(COMMAND "${git}" rev-parse HEAD WORKING_DIRECTORY "${source_dir}"
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# The packages are built from the working tree, the release named after the
# commit: they must be one.
execute_process(COMMAND "${git}" status --porcelain --untracked-files=no
                WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(NOT changed STREQUAL "")
  string(REGEX REPLACE "(^|\n)...([^\n]+)" "\\1  \\2" changed "${changed}")
  fail("these tracked files differ from the commit ${commit}, which the release would be named "
       "after (commit or restore them first):\n${changed}")
endif()

set(known "")
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  list(APPEND known "${target_preset}")
endforeach()
if(DEFINED SIZE_REPORT_RELEASE_TARGETS AND NOT SIZE_REPORT_RELEASE_TARGETS STREQUAL "")
  # Every name as given, blank ones too.
  set(targets "")
  set(problems "")
  foreach(target IN LISTS SIZE_REPORT_RELEASE_TARGETS)
    if(target STREQUAL "")
      list(APPEND problems "a blank name")
    elseif(NOT target IN_LIST known)
      list(APPEND problems "no target \"${target}\" in cmake/targets/table.cmake")
    elseif(target IN_LIST targets)
      list(APPEND problems "\"${target}\" named twice")
    else()
      list(APPEND targets "${target}")
    endif()
  endforeach()
  if(problems)
    list(REMOVE_DUPLICATES problems)
    list(JOIN problems "; " problems)
    fail("SIZE_REPORT_RELEASE_TARGETS=\"${SIZE_REPORT_RELEASE_TARGETS}\" is refused: ${problems}")
  endif()
else()
  set(targets "")
  foreach(row IN LISTS size_report_targets)
    size_report_read_target("${row}")
    size_report_load_toolchain("${source_dir}" "${target_preset}")
    size_report_sizes_hold_here("${target_kind}" sizes_hold)
    list(JOIN target_packages " " packages)
    if(NOT sizes_hold)
      message(STATUS "left out ${target_preset}: its sizes hold on an x86-64 machine only")
    elseif(NOT target_compiler)
      message(STATUS "left out ${target_preset}: no ${CMAKE_CXX_COMPILER} here "
                     "(on Debian: apt-get install ${packages})")
    else()
      list(APPEND targets "${target_preset}")
    endif()
  endforeach()
endif()
if(NOT targets)
  fail("no target to release")
endif()

# The checksums are checked as users check them.
find_program(sha256sum sha256sum NO_CACHE)
if(NOT sha256sum)
  fail("no sha256sum here to check the release with (on Debian: apt-get install coreutils)")
endif()

# A key is any value but an empty one, and must be a secret key gpg can sign
# with now.
set(key "")
if(DEFINED SIZE_REPORT_SIGNING_KEY)
  set(key "${SIZE_REPORT_SIGNING_KEY}")
endif()
if(NOT key STREQUAL "")
  find_program(gpg gpg NO_CACHE)
  find_program(gpgv gpgv NO_CACHE)
  if(NOT gpg OR NOT gpgv)
    fail("no gpg and gpgv here to sign with the key \"${key}\" and check the signatures "
         "(on Debian: apt-get install gnupg gpgv)")
  endif()
  execute_process(COMMAND "${gpg}" --batch --local-user "${key}" --detach-sign --output -
                  INPUT_FILE "${source_dir}/LICENSE" OUTPUT_QUIET
                  RESULT_VARIABLE sign_result ERROR_VARIABLE sign_error)
  if(NOT sign_result EQUAL 0)
    fail("gpg cannot sign with the key \"${key}\": ${sign_error}")
  endif()
endif()

# The image needs buildah and GNU tar; the repositories, made only with a
# key (an unsigned one is worth nothing to apt or dnf), Debian's and rpm's
# tools.
find_program(buildah buildah NO_CACHE)
find_program(tar NAMES gtar tar NO_CACHE)
if(tar)
  execute_process(COMMAND "${tar}" --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
endif()
if(NOT buildah OR NOT tar_version MATCHES "GNU tar")
  fail("no buildah and GNU tar here to make the image with (on Debian: apt-get install buildah tar)")
endif()
# A rootless buildah needs user namespaces, which a chroot or a hardened
# kernel may deny: asked of buildah itself, with a storage thrown away.
size_report_temporary_folder(size-report-buildah probe_folder)
execute_process(COMMAND "${buildah}" --root "${probe_folder}/storage" --runroot "${probe_folder}/run"
                        --storage-driver vfs info
                OUTPUT_QUIET ERROR_VARIABLE probe_errors RESULT_VARIABLE probe_result)
file(REMOVE_RECURSE "${probe_folder}")
if(NOT probe_result EQUAL 0)
  string(REGEX REPLACE "(^|\n)time=[^\n]*" "" probe_errors "${probe_errors}")
  string(STRIP "${probe_errors}" probe_errors)
  fail("buildah cannot run here, so no image can be made (${probe_errors}): as an ordinary user it "
       "needs user namespaces, which a chroot or the system's settings may deny. Run the release "
       "where they are allowed, or as root")
endif()
if(NOT key STREQUAL "")
  find_program(apt_ftparchive apt-ftparchive NO_CACHE)
  find_program(gzip gzip NO_CACHE)
  find_program(createrepo_c createrepo_c NO_CACHE)
  find_program(rpmsign rpmsign NO_CACHE)
  find_program(rpmkeys rpmkeys NO_CACHE)
  if(NOT apt_ftparchive OR NOT gzip OR NOT createrepo_c OR NOT rpmsign OR NOT rpmkeys)
    fail("no apt-ftparchive, gzip, createrepo_c, rpmsign and rpmkeys here to make the signed "
         "repositories with (on Debian: apt-get install apt-utils gzip createrepo-c rpm)")
  endif()
else()
  message(STATUS "release: no repositories, as no SIZE_REPORT_SIGNING_KEY was given "
                 "(apt and dnf refuse an unsigned one)")
endif()

# What the environment would change in the builds is left out, saying so;
# a source date it gives is said, and recorded in the provenance.
foreach(variable IN ITEMS CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR CC CXX CFLAGS CXXFLAGS CPPFLAGS
                          LDFLAGS)
  if(DEFINED ENV{${variable}})
    message(STATUS "release: the environment's ${variable} is left out of the builds")
    unset(ENV{${variable}})
  endif()
endforeach()
set(external_epoch "")
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(external_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
size_report_source_date_epoch("${source_dir}" "${git}" epoch)
if(NOT external_epoch STREQUAL "")
  message(STATUS "release: SOURCE_DATE_EPOCH=${epoch} from the environment dates the release, "
                 "not the commit's time")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
set(configure_options "")
foreach(setting IN ITEMS SIZE_REPORT_PACKAGE_CONTACT SIZE_REPORT_PACKAGE_URL)
  if(DEFINED ${setting})
    list(APPEND configure_options "-D${setting}=${${setting}}")
  endif()
endforeach()

# ---- Staging ----

# The release folder, apt/, rpm/ and the staging folder are the only ones
# under build/dist that this writes or removes.
set(dist_name "size-report-${version}")
set(dist "${source_dir}/build/dist/${dist_name}")
set(staging "${dist}.staging")
set(staged_set "${staging}/${dist_name}")
size_report_glob_escape("${staged_set}" staged_pattern)
set(logs "${staging}/logs")

# Removes `path`, failing where anything of it stays.
function(remove_or_fail path)
  file(REMOVE_RECURSE "${path}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    fail("${path} could not be removed (a file in it that cannot be, or rights it lacks)")
  endif()
endfunction()
remove_image_storage()
remove_or_fail("${staging}")
file(MAKE_DIRECTORY "${staged_set}" "${logs}")

# Writes `text` to `path` and reads it back: a full disk may cut a write
# short without saying so.
function(write_checked path text)
  file(WRITE "${path}" "${text}")
  file(READ "${path}" written)
  if(NOT written STREQUAL text)
    fail("${path} could not be written whole (a full disk?)")
  endif()
endfunction()
# Copies the file `from` into `folder`, checked against its source.
function(copy_checked from folder)
  get_filename_component(name "${from}" NAME)
  file(COPY "${from}" DESTINATION "${folder}")
  file(SHA256 "${from}" expected)
  if(EXISTS "${folder}/${name}")
    file(SHA256 "${folder}/${name}" copied)
  endif()
  if(NOT copied STREQUAL expected)
    fail("${folder}/${name} could not be copied whole (a full disk?)")
  endif()
endfunction()

# ---- Building ----

# Makes the source package, which must hold the commit's files as committed,
# whatever this clone's settings (core.autocrlf, .git/info/attributes) made
# git archive give: each file's blob as git hashes it with no filter, but
# those whose committed text git fills in ($Format:).
function(make_source_package)
  execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" --config CPackSourceConfig.cmake -B "${staging}/source"
                  WORKING_DIRECTORY "${source_dir}/build/${first}" OUTPUT_FILE "${logs}/source.log"
                  ERROR_FILE "${logs}/source.log" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ "${logs}/source.log" text)
    fail("the source package could not be made:\n${text}")
  endif()
  set(source_package "${dist_name}.tar.gz")
  set(source_package "${source_package}" PARENT_SCOPE)
  file(MAKE_DIRECTORY "${staging}/source-check")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${staging}/source/${source_package}"
                  WORKING_DIRECTORY "${staging}/source-check" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${git}" ls-tree -r "--format=%(objectname) %(path)" HEAD
                  WORKING_DIRECTORY "${source_dir}" OUTPUT_VARIABLE committed COMMAND_ERROR_IS_FATAL ANY)
  set(unpacked "${staging}/source-check/${dist_name}")
  size_report_files_in("${unpacked}" packed_files)
  string(REGEX MATCHALL "[^\n]+" committed "${committed}")
  set(committed_files "")
  set(committed_blobs "")
  foreach(line IN LISTS committed)
    string(REGEX REPLACE "^([0-9a-f]+) (.*)$" "\\1;\\2" line "${line}")
    list(GET line 0 blob)
    list(GET line 1 path)
    list(APPEND committed_files "${path}")
    set(blob_of_${path} "${blob}")
  endforeach()
  list(SORT committed_files)
  if(NOT packed_files STREQUAL committed_files)
    set(missing ${committed_files})
    list(REMOVE_ITEM missing ${packed_files})
    set(extra ${packed_files})
    list(REMOVE_ITEM extra ${committed_files})
    fail("the source package does not hold the commit's files (this clone's git settings, "
         ".git/info/attributes say, change what git archive gives): missing [${missing}], "
         "not committed [${extra}]")
  endif()
  # (Absolute paths: git takes relative ones from the top of the work tree
  # it finds around the folder.)
  list(TRANSFORM packed_files PREPEND "${unpacked}/" OUTPUT_VARIABLE packed_paths)
  string(REPLACE ";" "\n" path_list "${packed_paths}")
  write_checked("${staging}/source-check/paths.txt" "${path_list}\n")
  execute_process(COMMAND "${git}" hash-object --no-filters --stdin-paths
                  INPUT_FILE "${staging}/source-check/paths.txt"
                  OUTPUT_VARIABLE packed_blobs COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[0-9a-f]+" packed_blobs "${packed_blobs}")
  set(differing "")
  foreach(path blob IN ZIP_LISTS packed_files packed_blobs)
    if(NOT blob STREQUAL blob_of_${path})
      execute_process(COMMAND "${git}" cat-file blob "${blob_of_${path}}" WORKING_DIRECTORY "${source_dir}"
                      OUTPUT_VARIABLE committed_text COMMAND_ERROR_IS_FATAL ANY)
      if(NOT committed_text MATCHES "\\$Format:")
        list(APPEND differing "${path}")
      endif()
    endif()
  endforeach()
  if(differing)
    fail("the source package's files differ from the commit's (this clone's git settings, "
         "core.autocrlf say, change what git archive gives): ${differing}")
  endif()
endfunction()

# Each from scratch, in its preset's folder, logged in the staging folder;
# the source package, from the first one's configured folder, before any
# is built.
list(GET targets 0 first)
foreach(target IN LISTS targets)
  message(STATUS "building and packaging ${target}")
  remove_or_fail("${source_dir}/build/${target}")
  set(log "${logs}/${target}.log")
  foreach(step "${CMAKE_COMMAND};--preset;${target};${configure_options}"
               "${CMAKE_COMMAND};--build;--preset;${target}" "${CMAKE_CPACK_COMMAND};--preset;${target}")
    execute_process(COMMAND ${step} WORKING_DIRECTORY "${source_dir}" OUTPUT_FILE "${log}"
                    ERROR_FILE "${log}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      file(READ "${log}" text)
      fail("${target} failed to build or package, so there is no release:\n${text}")
    endif()
    if(target STREQUAL first AND NOT source_checked)
      set(source_checked ON)
      make_source_package()
    endif()
  endforeach()
endforeach()

# ---- What each package holds, and what made it ----

# Sets `out` to "<Debian package> <version> <architecture>" for the file
# `path`, or to nothing where dpkg knows no package for it.
function(debian_package_of path out)
  set(${out} "" PARENT_SCOPE)
  if(NOT EXISTS "${path}")
    return()
  endif()
  get_filename_component(path "${path}" REALPATH)
  execute_process(COMMAND dpkg-query --search "${path}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:,]+)(:[a-z0-9]+)?: ")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  execute_process(COMMAND dpkg-query --show "--showformat=\${Package} \${Version} \${Architecture}"
                          "${package}"
                  OUTPUT_VARIABLE shown RESULT_VARIABLE result ERROR_QUIET)
  if(result EQUAL 0)
    set(${out} "${shown}" PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to `text` as a JSON string, quoted, every control character
# escaped.
function(json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  foreach(code RANGE 1 31)
    if(NOT code MATCHES "^(9|10|13)$")
      string(ASCII ${code} character)
      if(text MATCHES "${character}")
        math(EXPR hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
        string(REGEX REPLACE "^0x" "" hex "${hex}")
        string(LENGTH "${hex}" digits)
        if(digits EQUAL 1)
          set(hex "0${hex}")
        endif()
        string(REPLACE "${character}" "\\u00${hex}" text "${text}")
      endif()
    endif()
  endforeach()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# In the JSON document held by the variable `doc`: sets the member or index
# path given after `value` to the JSON `value`, making the objects on the
# way that are missing; "+" in the path names the index one past an array's
# end, which appends to it.
function(json_set doc value)
  set(json "${${doc}}")
  set(path ${ARGN})
  list(FIND path "+" plus)
  if(plus GREATER_EQUAL 0)
    list(SUBLIST path 0 ${plus} array)
    string(JSON length LENGTH "${json}" ${array})
    list(REMOVE_AT path ${plus})
    list(INSERT path ${plus} ${length})
  endif()
  list(LENGTH path depth)
  set(prefix "")
  set(position 0)
  foreach(element IN LISTS path)
    math(EXPR position "${position} + 1")
    if(position EQUAL depth)
      break()
    endif()
    list(APPEND prefix "${element}")
    string(JSON kind ERROR_VARIABLE missing TYPE "${json}" ${prefix})
    if(missing)
      string(JSON json SET "${json}" ${prefix} "{}")
    endif()
  endforeach()
  string(JSON json SET "${json}" ${path} "${value}")
  set(${doc} "${json}" PARENT_SCOPE)
endfunction()

# As json_set, with `text` a string.
function(json_set_string doc text)
  json_string("${text}" value)
  json_set(${doc} "${value}" ${ARGN})
  set(${doc} "${${doc}}" PARENT_SCOPE)
endfunction()

# In the JSON document held by `doc`: appends every element of the JSON
# array `elements` to the array at the path given after it.
function(json_extend doc elements)
  string(JSON count LENGTH "${elements}")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON element GET "${elements}" ${index})
    json_set(${doc} "${element}" ${ARGN} +)
  endforeach()
  set(${doc} "${${doc}}" PARENT_SCOPE)
endfunction()

# The distribution the toolchains come from, as purls and scanners name it.
cmake_host_system_information(RESULT distribution_id QUERY DISTRIB_ID)
cmake_host_system_information(RESULT distribution_version QUERY DISTRIB_VERSION_ID)
set(distro "${distribution_id}-${distribution_version}")

# Sets `out` to the canonical purl of the Debian package `name` at `version`
# for `architecture` (a Debian one, or source): '+' percent-encoded, ':'
# plain, the qualifiers sorted.
function(debian_purl name version architecture out)
  string(REPLACE "+" "%2B" name "${name}")
  string(REPLACE "+" "%2B" version "${version}")
  set(${out} "pkg:deb/debian/${name}@${version}?arch=${architecture}&distro=${distro}" PARENT_SCOPE)
endfunction()

# Who makes the release, as SPDX names a supplier ("Organization: Name
# (e-mail)") and CycloneDX an organisation.
set(contact "size-report developers <size-report@example.org>")
if(DEFINED SIZE_REPORT_PACKAGE_CONTACT)
  set(contact "${SIZE_REPORT_PACKAGE_CONTACT}")
endif()
set(contact_name "${contact}")
set(contact_email "")
if(contact MATCHES "^(.*[^ ]) *<([^>]+)>$")
  set(contact_name "${CMAKE_MATCH_1}")
  set(contact_email "${CMAKE_MATCH_2}")
endif()
set(supplier "Organization: ${contact_name}")
if(contact_email)
  string(APPEND supplier " (${contact_email})")
endif()

# The Debian copyright file of each source package, as licence text: that of
# the first package built from it installed here that has one.
execute_process(COMMAND dpkg-query --show "--showformat=\${source:Package} \${Package}\n"
                OUTPUT_VARIABLE installed_packages COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" installed_packages "${installed_packages}")
list(SORT installed_packages)
function(debian_copyright source out)
  foreach(line IN LISTS installed_packages)
    if(line MATCHES "^([^ ]+) ([^ ]+)$" AND CMAKE_MATCH_1 STREQUAL source
       AND EXISTS "/usr/share/doc/${CMAKE_MATCH_2}/copyright")
      set(${out} "/usr/share/doc/${CMAKE_MATCH_2}/copyright" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  fail("no copyright file of the Debian source package ${source} is installed here")
endfunction()

set(toolchain_packages "")
foreach(target IN LISTS targets)
  set(build "${source_dir}/build/${target}")
  size_report_glob_escape("${build}" build_pattern)
  # What the linker took in, from its map of the program's one link: the
  # Debian sources of the libraries, as the .deb's Built-Using names them;
  # and, for Windows, the DLLs the program imports, which are the system's.
  set(CPACK_SIZE_REPORT_PROGRAM_FILES "${build}/CMakeFiles/size-report-packaging")
  set(CPACK_BUILD_CONFIG Release)
  size_report_built_program()
  if(NOT EXISTS "${link_map}")
    fail("${target}: its linker wrote no map of what it took in (${link_map})")
  endif()
  size_report_linked_sources("${link_map}" components unknown)
  if(unknown)
    fail("${target}: no Debian package is known for what the linker took in from ${unknown}")
  endif()
  if(NOT components)
    fail("${target}: the linker's map ${link_map} names no library")
  endif()
  set(link DYNAMIC_LINK)
  if(linked_statically)
    set(link STATIC_LINK)
  endif()
  set(dlls "")
  if(system STREQUAL "Windows")
    execute_process(COMMAND "${objdump}" -p "${program}" OUTPUT_VARIABLE imports
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${imports}")
    list(TRANSFORM dlls REPLACE "^DLL Name: " "")
    list(REMOVE_DUPLICATES dlls)
    list(SORT dlls)
  endif()
  debian_package_of("${compiler}" compiler_package)
  if(NOT compiler_package)
    fail("${target}: no Debian package is known for its compiler, ${compiler}")
  endif()
  list(APPEND toolchain_packages "${compiler_package}")

  # The packages, copied into the release.
  file(GLOB checksum_files RELATIVE "${build}" "${build_pattern}/*.sha256")
  # (CPack's External generator's description of the package is no package.)
  list(FILTER checksum_files EXCLUDE REGEX "\\.json\\.sha256$")
  if(NOT checksum_files)
    fail("${target} made no package")
  endif()
  set(packages "")
  foreach(checksum_file IN LISTS checksum_files)
    string(REGEX REPLACE "\\.sha256$" "" package "${checksum_file}")
    if(EXISTS "${staged_set}/${package}")
      fail("${target} made ${package}, as another target did")
    endif()
    copy_checked("${build}/${package}" "${staged_set}")
    list(APPEND packages "${package}")
    # What the image and the repositories take of it.
    if(package MATCHES "\\.deb$")
      set(deb_of_${target} "${package}")
    elseif(package MATCHES "\\.rpm$")
      set(rpm_of_${target} "${package}")
    elseif(package MATCHES "\\.tar\\.gz$")
      set(archive_of_${target} "${package}")
    endif()
    file(SHA256 "${staged_set}/${package}" sha256_of_${package})
    file(SHA1 "${staged_set}/${package}" sha1_of_${package})
  endforeach()

  # The libraries: each Debian source package, with its copyright file as
  # the licence's text; the operating system they come from; the DLLs.
  set(licence_refs "")
  set(extracted "[]")
  set(spdx_components "[]")
  set(cdx_components "[]")
  set(component_ids "")
  set(component_refs "")
  set(index 0)
  foreach(component IN LISTS components)
    math(EXPR index "${index} + 1")
    string(REGEX REPLACE "^([^ ]+) \\(= ([^)]+)\\)$" "\\1;\\2" component "${component}")
    list(GET component 0 source_name)
    list(GET component 1 source_version)
    debian_purl("${source_name}" "${source_version}" source purl)
    debian_copyright("${source_name}" copyright_file)
    file(READ "${copyright_file}" copyright)
    string(REGEX REPLACE "[^A-Za-z0-9.-]" "-" licence_ref "LicenseRef-Debian-${source_name}")
    list(APPEND licence_refs "${licence_ref}")
    set(licence "{}")
    json_set_string(licence "${licence_ref}" licenseId)
    json_set_string(licence "the Debian copyright file of ${source_name}" name)
    json_set_string(licence "${copyright}" extractedText)
    json_set(extracted "${licence}" +)
    set(entry "{}")
    json_set_string(entry "SPDXRef-Component-${index}" SPDXID)
    json_set_string(entry "${source_name}" name)
    json_set_string(entry "${source_version}" versionInfo)
    json_set_string(entry "Organization: Debian" supplier)
    json_set_string(entry "NOASSERTION" downloadLocation)
    json_set(entry false filesAnalyzed)
    json_set_string(entry "built from the Debian source package ${source_name} ${source_version} (${distro})" sourceInfo)
    json_set_string(entry "${licence_ref}" licenseConcluded)
    json_set_string(entry "${licence_ref}" licenseDeclared)
    json_set_string(entry "NOASSERTION" copyrightText)
    json_set_string(entry "LIBRARY" primaryPackagePurpose)
    json_set(entry "[{}]" externalRefs)
    json_set_string(entry "PACKAGE-MANAGER" externalRefs 0 referenceCategory)
    json_set_string(entry "purl" externalRefs 0 referenceType)
    json_set_string(entry "${purl}" externalRefs 0 referenceLocator)
    json_set(spdx_components "${entry}" +)
    list(APPEND component_ids "SPDXRef-Component-${index}")
    set(entry "{}")
    json_set_string(entry "library" type)
    json_set_string(entry "${purl}" bom-ref)
    json_set_string(entry "Debian" supplier name)
    json_set_string(entry "${source_name}" name)
    json_set_string(entry "${source_version}" version)
    json_set_string(entry "${purl}" purl)
    json_set(entry "[{}]" licenses)
    json_set_string(entry "${licence_ref}" licenses 0 license name)
    json_set_string(entry "text/plain" licenses 0 license text contentType)
    json_set_string(entry "${copyright}" licenses 0 license text content)
    json_set(cdx_components "${entry}" +)
    list(APPEND component_refs "${purl}")
  endforeach()
  set(dll_ids "")
  set(dll_refs "")
  foreach(dll IN LISTS dlls)
    math(EXPR index "${index} + 1")
    set(entry "{}")
    json_set_string(entry "SPDXRef-Component-${index}" SPDXID)
    json_set_string(entry "${dll}" name)
    json_set_string(entry "NOASSERTION" downloadLocation)
    json_set(entry false filesAnalyzed)
    json_set_string(entry "a DLL of the Windows the program runs on, which it imports" comment)
    json_set_string(entry "NOASSERTION" licenseConcluded)
    json_set_string(entry "NOASSERTION" licenseDeclared)
    json_set_string(entry "NOASSERTION" copyrightText)
    json_set_string(entry "OPERATING_SYSTEM" primaryPackagePurpose)
    json_set(spdx_components "${entry}" +)
    list(APPEND dll_ids "SPDXRef-Component-${index}")
    set(entry "{}")
    json_set_string(entry "library" type)
    json_set_string(entry "windows:${dll}" bom-ref)
    json_set_string(entry "${dll}" name)
    json_set_string(entry "required" scope)
    json_set_string(entry "a DLL of the Windows the program runs on, which it imports" description)
    json_set(cdx_components "${entry}" +)
    list(APPEND dll_refs "windows:${dll}")
  endforeach()
  set(entry "{}")
  json_set_string(entry "SPDXRef-OperatingSystem" SPDXID)
  json_set_string(entry "${distribution_id}" name)
  json_set_string(entry "${distribution_version}" versionInfo)
  json_set_string(entry "Organization: Debian" supplier)
  json_set_string(entry "NOASSERTION" downloadLocation)
  json_set(entry false filesAnalyzed)
  json_set_string(entry "the distribution whose packages the libraries come from" comment)
  json_set_string(entry "NOASSERTION" licenseConcluded)
  json_set_string(entry "NOASSERTION" licenseDeclared)
  json_set_string(entry "NOASSERTION" copyrightText)
  json_set_string(entry "OPERATING_SYSTEM" primaryPackagePurpose)
  json_set(spdx_components "${entry}" +)
  set(os_component "{}")
  json_set_string(os_component "operating-system" type)
  json_set_string(os_component "os:${distro}" bom-ref)
  json_set_string(os_component "${distribution_id}" name)
  json_set_string(os_component "${distribution_version}" version)
  json_set_string(os_component "the distribution whose packages the libraries come from" description)
  json_set(cdx_components "${os_component}" +)

  # What the program holds statically is part of every package's licence.
  list(JOIN licence_refs " AND " linked_licences)
  set(concluded "MIT AND ${linked_licences}")
  set(concluded_of_${target} "${concluded}")
  set(static_of_${target} "${linked_statically}")

  # SPDX: the packages, each related to what is linked into its program.
  set(spdx "{}")
  json_set_string(spdx "SPDX-2.3" spdxVersion)
  json_set_string(spdx "CC0-1.0" dataLicense)
  json_set_string(spdx "SPDXRef-DOCUMENT" SPDXID)
  json_set_string(spdx "${dist_name}-${target}" name)
  json_set_string(spdx "" documentNamespace)
  json_set(spdx "{}" creationInfo)
  json_set_string(spdx "${created}" creationInfo created)
  json_set(spdx "[]" creationInfo creators)
  json_set_string(spdx "Tool: size-report-release-${version}" creationInfo creators +)
  json_set_string(spdx "${supplier}" creationInfo creators +)
  json_set(spdx "[]" packages)
  json_set(spdx "[]" relationships)
  set(index 0)
  foreach(package IN LISTS packages)
    math(EXPR index "${index} + 1")
    set(entry "{}")
    json_set_string(entry "SPDXRef-Package-${index}" SPDXID)
    json_set_string(entry "size-report" name)
    json_set_string(entry "${version}" versionInfo)
    json_set_string(entry "${package}" packageFileName)
    json_set_string(entry "${supplier}" supplier)
    json_set_string(entry "${homepage}" homepage)
    json_set_string(entry "NOASSERTION" downloadLocation)
    json_set(entry false filesAnalyzed)
    json_set(entry "[{}, {}]" checksums)
    json_set_string(entry "SHA1" checksums 0 algorithm)
    json_set_string(entry "${sha1_of_${package}}" checksums 0 checksumValue)
    json_set_string(entry "SHA256" checksums 1 algorithm)
    json_set_string(entry "${sha256_of_${package}}" checksums 1 checksumValue)
    json_set_string(entry "${concluded}" licenseConcluded)
    json_set_string(entry "MIT" licenseDeclared)
    json_set_string(entry "NOASSERTION" copyrightText)
    json_set_string(entry "APPLICATION" primaryPackagePurpose)
    json_set(spdx "${entry}" packages +)
    set(relation "{}")
    json_set_string(relation "SPDXRef-DOCUMENT" spdxElementId)
    json_set_string(relation "DESCRIBES" relationshipType)
    json_set_string(relation "SPDXRef-Package-${index}" relatedSpdxElement)
    json_set(spdx "${relation}" relationships +)
    foreach(id IN LISTS component_ids dll_ids)
      set(type "${link}")
      if(id IN_LIST dll_ids)
        set(type DYNAMIC_LINK)
      endif()
      json_set_string(relation "SPDXRef-Package-${index}" spdxElementId)
      json_set_string(relation "${type}" relationshipType)
      json_set_string(relation "${id}" relatedSpdxElement)
      json_set(spdx "${relation}" relationships +)
    endforeach()
  endforeach()
  json_extend(spdx "${spdx_components}" packages)
  foreach(id IN LISTS component_ids)
    json_set_string(relation "SPDXRef-OperatingSystem" spdxElementId)
    json_set_string(relation "CONTAINS" relationshipType)
    json_set_string(relation "${id}" relatedSpdxElement)
    json_set(spdx "${relation}" relationships +)
  endforeach()
  json_set(spdx "${extracted}" hasExtractedLicensingInfos)
  # One document per namespace: the namespace names the content's digest.
  string(SHA256 content_digest "${spdx}")
  json_set_string(spdx "${homepage}/spdx/${dist_name}-${target}-${content_digest}" documentNamespace)
  write_checked("${staged_set}/${dist_name}-${target}.spdx.json" "${spdx}\n")

  # CycloneDX: the same, for the tools that read only it.
  set(cdx "{}")
  json_set_string(cdx "CycloneDX" bomFormat)
  json_set_string(cdx "1.5" specVersion)
  json_set(cdx 1 version)
  json_set(cdx "{}" metadata)
  json_set_string(cdx "${created}" metadata timestamp)
  json_set(cdx "{\"components\": [{}]}" metadata tools)
  json_set_string(cdx "application" metadata tools components 0 type)
  json_set_string(cdx "size-report-release" metadata tools components 0 name)
  json_set_string(cdx "${version}" metadata tools components 0 version)
  json_set_string(cdx "${contact_name}" metadata supplier name)
  if(contact_email)
    json_set(cdx "[{}]" metadata supplier contact)
    json_set_string(cdx "${contact_email}" metadata supplier contact 0 email)
  endif()
  json_set_string(cdx "application" metadata component type)
  json_set_string(cdx "size-report" metadata component bom-ref)
  json_set_string(cdx "size-report" metadata component name)
  json_set_string(cdx "${version}" metadata component version)
  json_set_string(cdx "${contact_name}" metadata component supplier name)
  json_set(cdx "[{}]" metadata component licenses)
  json_set_string(cdx "MIT" metadata component licenses 0 license id)
  json_set(cdx "[]" components)
  json_set(cdx "[]" dependencies)
  set(package_refs "")
  foreach(package IN LISTS packages)
    set(entry "{}")
    json_set_string(entry "file" type)
    json_set_string(entry "file:${package}" bom-ref)
    json_set_string(entry "${package}" name)
    json_set_string(entry "${version}" version)
    json_set(entry "[{}]" hashes)
    json_set_string(entry "SHA-256" hashes 0 alg)
    json_set_string(entry "${sha256_of_${package}}" hashes 0 content)
    json_set(entry "[{}]" licenses)
    json_set_string(entry "${concluded}" licenses 0 expression)
    json_set(cdx "${entry}" components +)
    list(APPEND package_refs "file:${package}")
    set(dependency "{}")
    json_set_string(dependency "file:${package}" ref)
    json_set(dependency "[]" dependsOn)
    foreach(ref IN LISTS component_refs dll_refs)
      json_set_string(dependency "${ref}" dependsOn +)
    endforeach()
    json_set(cdx "${dependency}" dependencies +)
  endforeach()
  json_extend(cdx "${cdx_components}" components)
  set(dependency "{}")
  json_set_string(dependency "size-report" ref)
  json_set(dependency "[]" dependsOn)
  foreach(ref IN LISTS package_refs)
    json_set_string(dependency "${ref}" dependsOn +)
  endforeach()
  json_set(cdx "${dependency}" dependencies +)
  string(SHA256 content_digest "${cdx}")
  string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "${content_digest}" TYPE SHA1)
  json_set_string(cdx "urn:uuid:${serial}" serialNumber)
  write_checked("${staged_set}/${dist_name}-${target}.cdx.json" "${cdx}\n")
endforeach()

# ---- The image ----

make_image()

# ---- Provenance ----

# Only what the release knows: the commit, where the clone says it came
# from, the toolchains' Debian packages and the CMake that ran, with a
# digest where there is one; who built it, as SIZE_REPORT_BUILDER_ID says,
# or that it was a build on someone's own machine. It claims no isolation
# and no SLSA level.
copy_checked("${staging}/source/${source_package}" "${staged_set}")
file(SHA256 "${staged_set}/${source_package}" source_sha256)
set(statement "{}")
json_set_string(statement "https://in-toto.io/Statement/v1" _type)
json_set(statement "[]" subject)
file(GLOB released_packages RELATIVE "${staged_set}" "${staged_pattern}/*")
list(FILTER released_packages EXCLUDE REGEX "\\.json$")
list(SORT released_packages)
foreach(package IN LISTS released_packages)
  file(SHA256 "${staged_set}/${package}" sha256)
  set(subject "{}")
  json_set_string(subject "${package}" name)
  json_set_string(subject "${sha256}" digest sha256)
  json_set(statement "${subject}" subject +)
endforeach()
json_set_string(statement "https://slsa.dev/provenance/v1" predicateType)
json_set_string(statement "${homepage}/release/v1" predicate buildDefinition buildType)
json_set(statement "[]" predicate buildDefinition externalParameters targets)
foreach(target IN LISTS targets)
  json_set_string(statement "${target}" predicate buildDefinition externalParameters targets +)
endforeach()
# A source date the environment gave is a parameter of the build, which a
# rebuild must be given too; the commit's own is derived from the source.
if(NOT external_epoch STREQUAL "")
  json_set_string(statement "${epoch}" predicate buildDefinition externalParameters SOURCE_DATE_EPOCH)
else()
  json_set_string(statement "${epoch}" predicate buildDefinition internalParameters SOURCE_DATE_EPOCH)
endif()
json_set(statement "[]" predicate buildDefinition resolvedDependencies)
# The source: the commit, at the URL of the clone's origin (without any
# user name or password it holds).
set(dependency "{}")
json_set_string(dependency "source" name)
execute_process(COMMAND "${git}" remote get-url origin WORKING_DIRECTORY "${source_dir}"
                OUTPUT_VARIABLE origin OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE no_origin
                ERROR_QUIET)
if(no_origin EQUAL 0 AND NOT origin STREQUAL "")
  string(REGEX REPLACE "^([a-z+]+://)[^/@]*@" "\\1" origin "${origin}")
  if(NOT origin MATCHES "^[a-z+]+://")
    set(origin "file://${origin}")
  endif()
  json_set_string(dependency "git+${origin}@${commit}" uri)
else()
  json_set_string(dependency "the clone has no origin remote: where it came from is unknown"
                  annotations origin)
endif()
json_set_string(dependency "${commit}" digest gitCommit)
json_set(statement "${dependency}" predicate buildDefinition resolvedDependencies +)
list(REMOVE_DUPLICATES toolchain_packages)
list(SORT toolchain_packages)
foreach(debian IN LISTS toolchain_packages)
  string(REPLACE " " ";" debian "${debian}")
  list(GET debian 0 debian_name)
  list(GET debian 1 debian_version)
  list(GET debian 2 debian_arch)
  string(REGEX REPLACE ":.*" "" debian_name "${debian_name}")
  debian_purl("${debian_name}" "${debian_version}" "${debian_arch}" purl)
  set(dependency "{}")
  json_set_string(dependency "${debian_name}" name)
  json_set_string(dependency "${purl}" uri)
  json_set(statement "${dependency}" predicate buildDefinition resolvedDependencies +)
endforeach()
debian_package_of("${CMAKE_COMMAND}" cmake_package)
set(dependency "{}")
json_set_string(dependency "cmake" name)
if(cmake_package)
  string(REPLACE " " ";" cmake_package "${cmake_package}")
  list(GET cmake_package 1 cmake_version)
  list(GET cmake_package 2 cmake_arch)
  debian_purl(cmake "${cmake_version}" "${cmake_arch}" purl)
else()
  set(purl "pkg:generic/cmake@${CMAKE_VERSION}")
endif()
json_set_string(dependency "${purl}" uri)
get_filename_component(cmake_program "${CMAKE_COMMAND}" REALPATH)
file(SHA256 "${cmake_program}" cmake_sha256)
json_set_string(dependency "${cmake_sha256}" digest sha256)
json_set(statement "${dependency}" predicate buildDefinition resolvedDependencies +)
set(builder_id "urn:size-report:local-build")
if(DEFINED SIZE_REPORT_BUILDER_ID AND NOT SIZE_REPORT_BUILDER_ID STREQUAL "")
  set(builder_id "${SIZE_REPORT_BUILDER_ID}")
endif()
json_set_string(statement "${builder_id}" predicate runDetails builder id)
write_checked("${staged_set}/${dist_name}.intoto.json" "${statement}\n")

# ---- Checksums, signatures and the signed repositories ----

file(GLOB released RELATIVE "${staged_set}" "${staged_pattern}/*")
list(SORT released)
set(sums "")
foreach(file IN LISTS released)
  file(SHA256 "${staged_set}/${file}" sha256)
  string(APPEND sums "${sha256}  ${file}\n")
endforeach()
write_checked("${staged_set}/SHA256SUMS" "${sums}")
execute_process(COMMAND "${sha256sum}" --check --strict --quiet SHA256SUMS
                WORKING_DIRECTORY "${staged_set}" RESULT_VARIABLE check_result
                OUTPUT_VARIABLE check_output ERROR_VARIABLE check_output)
if(NOT check_result EQUAL 0)
  fail("the staged set does not pass sha256sum -c:\n${check_output}")
endif()

# Signs `file` with the release key: a detached armoured signature at
# `signature`, or, with CLEARSIGN, the file's text signed, checked by gpgv
# as apt checks it, against the key alone.
function(sign_checked file signature)
  set(mode --detach-sign)
  set(checked "${signature}" "${file}")
  if(ARGN STREQUAL "CLEARSIGN")
    set(mode --clearsign)
    set(checked "${signature}")
  endif()
  execute_process(COMMAND "${gpg}" --batch --yes --local-user "${key}" --armor ${mode}
                          --output "${signature}" "${file}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0)
    execute_process(COMMAND "${gpgv}" --keyring "${staging}/key.gpg" ${checked}
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
  endif()
  if(NOT result EQUAL 0)
    get_filename_component(name "${file}" NAME)
    fail("gpg could not sign ${name} with the key \"${key}\", or gpgv not verify it: ${errors}")
  endif()
endfunction()

if(NOT key STREQUAL "")
  execute_process(COMMAND "${gpg}" --batch --export --output "${staging}/key.gpg" "${key}"
                  COMMAND_ERROR_IS_FATAL ANY)
  foreach(signed IN ITEMS SHA256SUMS "${source_package}")
    sign_checked("${staged_set}/${signed}" "${staged_set}/${signed}.asc")
  endforeach()
  set(signed_by "signed with ${key}")
  repository_targets(repository_held)
  make_apt_repository()
  make_dnf_repository()
else()
  set(signed_by "unsigned, as no SIZE_REPORT_SIGNING_KEY was given")
endif()

# ---- Into place ----

# The earlier release and repositories go aside only once the new ones are
# whole, and come back where the new ones cannot take their place. Without
# a key the earlier repositories go too: they would serve another build.
set(dist_root "${source_dir}/build/dist")
set(replaced "${dist_name}" apt rpm)
set(new_folders "")
foreach(name IN LISTS replaced)
  if(EXISTS "${staging}/${name}")
    list(APPEND new_folders "${name}")
  endif()
endforeach()
function(put_back_previous)
  foreach(name IN LISTS replaced)
    if(EXISTS "${staging}/previous/${name}")
      file(REMOVE_RECURSE "${dist_root}/${name}")
      file(RENAME "${staging}/previous/${name}" "${dist_root}/${name}")
    endif()
  endforeach()
  file(GLOB left "${staging}/previous/*")
  if(NOT left)
    file(REMOVE_RECURSE "${staging}/previous")
  endif()
endfunction()
foreach(name IN LISTS replaced)
  if(EXISTS "${dist_root}/${name}")
    file(MAKE_DIRECTORY "${staging}/previous")
    file(RENAME "${dist_root}/${name}" "${staging}/previous/${name}" RESULT moved)
    if(NOT moved EQUAL 0)
      put_back_previous()
      fail("the earlier ${dist_root}/${name} could not be moved aside: ${moved}")
    endif()
  endif()
endforeach()
foreach(name IN LISTS new_folders)
  file(RENAME "${staging}/${name}" "${dist_root}/${name}" RESULT moved)
  if(NOT moved EQUAL 0)
    put_back_previous()
    fail("the new ${name} could not be moved into ${dist_root}: ${moved}")
  endif()
endforeach()
if(key STREQUAL "" AND (EXISTS "${staging}/previous/apt" OR EXISTS "${staging}/previous/rpm"))
  message(STATUS "release: the earlier apt and dnf repositories are removed, as this release, "
                 "unsigned, has none")
endif()
file(REMOVE_RECURSE "${staging}")
if(EXISTS "${staging}")
  fail("${dist} is the new release, whole, but ${staging} (with the earlier release in "
       "previous/) could not be removed: remove it by hand")
endif()
message(STATUS "${dist}: ${signed_by}")
