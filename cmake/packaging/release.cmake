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
#   without a key the set is unsigned, which this says.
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
# touched (the targets, the key and gpg, a tree that is the commit); the set
# is made in a staging folder of its own beside the release folder, every
# file read back and checked (sha256sum -c, gpgv), and only then put in the
# release folder's place. A run that fails or is stopped leaves the earlier
# release as it was; the next run removes the staging folder it left.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${source_dir}/cmake/targets/table.cmake")
include("${source_dir}/cmake/source-date.cmake")
include("${source_dir}/cmake/packaging/files.cmake")
include("${source_dir}/cmake/packaging/linked-sources.cmake")

# Fails the release, removing what it has staged.
function(fail)
  string(JOIN "" text ${ARGN})
  if(DEFINED staging)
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

# The release folder and its staging folder are the only ones under
# build/dist that this writes or removes.
set(dist_name "size-report-${version}")
set(dist "${source_dir}/build/dist/${dist_name}")
set(staging "${dist}.staging")
set(set "${staging}/${dist_name}")
set(logs "${staging}/logs")

# Removes `path`, failing where anything of it stays.
function(remove_or_fail path)
  file(REMOVE_RECURSE "${path}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    fail("${path} could not be removed (a file in it that cannot be, or rights it lacks)")
  endif()
endfunction()
remove_or_fail("${staging}")
file(MAKE_DIRECTORY "${set}" "${logs}")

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

# A JSON string of `text` (which holds no control characters).
function(json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The purl of a Debian package "<name> <version> <architecture>".
function(purl_of debian out)
  string(REPLACE " " ";" debian "${debian}")
  list(GET debian 0 name)
  list(GET debian 1 debian_version)
  list(GET debian 2 architecture)
  string(REPLACE "+" "%2B" debian_version "${debian_version}")
  string(REPLACE ":" "%3A" debian_version "${debian_version}")
  set(${out} "pkg:deb/debian/${name}@${debian_version}?arch=${architecture}" PARENT_SCOPE)
endfunction()

set(subjects "")
set(toolchain_packages "")
foreach(target IN LISTS targets)
  set(build "${source_dir}/build/${target}")
  size_report_glob_escape("${build}" build_pattern)
  # What the linker took in, from its map of the program's one link: the
  # Debian sources of the libraries, as the .deb's Built-Using names them.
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
  debian_package_of("${compiler}" compiler_package)
  if(NOT compiler_package)
    fail("${target}: no Debian package is known for its compiler, ${compiler}")
  endif()
  list(APPEND toolchain_packages "${compiler_package}")

  # The packages, copied into the release, and their SPDX entries.
  file(GLOB checksum_files RELATIVE "${build}" "${build_pattern}/*.sha256")
  # (CPack's External generator's description of the package is no package.)
  list(FILTER checksum_files EXCLUDE REGEX "\\.json\\.sha256$")
  if(NOT checksum_files)
    fail("${target} made no package")
  endif()
  set(spdx_packages "")
  set(relationships "")
  set(index 0)
  foreach(checksum_file IN LISTS checksum_files)
    string(REGEX REPLACE "\\.sha256$" "" package "${checksum_file}")
    if(EXISTS "${set}/${package}")
      fail("${target} made ${package}, as another target did")
    endif()
    copy_checked("${build}/${package}" "${set}")
    file(SHA256 "${set}/${package}" sha256)
    file(SHA1 "${set}/${package}" sha1)
    math(EXPR index "${index} + 1")
    json_string("${package}" name)
    list(APPEND subjects "    {\"name\": ${name}, \"digest\": {\"sha256\": \"${sha256}\"}}")
    list(APPEND spdx_packages "    {
      \"SPDXID\": \"SPDXRef-Package-${index}\",
      \"name\": \"size-report\",
      \"versionInfo\": \"${version}\",
      \"packageFileName\": ${name},
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"checksums\": [
        {\"algorithm\": \"SHA1\", \"checksumValue\": \"${sha1}\"},
        {\"algorithm\": \"SHA256\", \"checksumValue\": \"${sha256}\"}
      ],
      \"licenseConcluded\": \"MIT\",
      \"licenseDeclared\": \"MIT\",
      \"copyrightText\": \"NOASSERTION\"
    }")
    list(APPEND relationships
      "    {\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"SPDXRef-Package-${index}\"}")
    set(component_index 0)
    foreach(component IN LISTS components)
      math(EXPR component_index "${component_index} + 1")
      list(APPEND relationships
        "    {\"spdxElementId\": \"SPDXRef-Package-${index}\", \"relationshipType\": \"${link}\", \"relatedSpdxElement\": \"SPDXRef-Component-${component_index}\"}")
    endforeach()
  endforeach()
  set(component_index 0)
  foreach(component IN LISTS components)
    math(EXPR component_index "${component_index} + 1")
    string(REGEX REPLACE "^([^ ]+) \\(= ([^)]+)\\)$" "\\1;\\2" component "${component}")
    list(GET component 0 source_name)
    list(GET component 1 source_version)
    purl_of("${source_name} ${source_version} source" purl)
    list(APPEND spdx_packages "    {
      \"SPDXID\": \"SPDXRef-Component-${component_index}\",
      \"name\": \"${source_name}\",
      \"versionInfo\": \"${source_version}\",
      \"supplier\": \"Organization: Debian\",
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"comment\": \"the Debian source package of a library linked into the program\",
      \"licenseConcluded\": \"NOASSERTION\",
      \"licenseDeclared\": \"NOASSERTION\",
      \"copyrightText\": \"NOASSERTION\",
      \"externalRefs\": [{\"referenceCategory\": \"PACKAGE-MANAGER\", \"referenceType\": \"purl\", \"referenceLocator\": \"${purl}\"}]
    }")
  endforeach()
  list(JOIN spdx_packages ",\n" spdx_packages)
  list(JOIN relationships ",\n" relationships)
  write_checked("${set}/${dist_name}-${target}.spdx.json" "{
  \"spdxVersion\": \"SPDX-2.3\",
  \"dataLicense\": \"CC0-1.0\",
  \"SPDXID\": \"SPDXRef-DOCUMENT\",
  \"name\": \"${dist_name}-${target}\",
  \"documentNamespace\": \"${homepage}/spdx/${dist_name}-${target}-${commit}\",
  \"creationInfo\": {
    \"created\": \"${created}\",
    \"creators\": [\"Tool: size-report cmake/packaging/release.cmake\"]
  },
  \"packages\": [
${spdx_packages}
  ],
  \"relationships\": [
${relationships}
  ]
}
")
endforeach()

# ---- Provenance ----

copy_checked("${staging}/source/${source_package}" "${set}")
file(SHA256 "${set}/${source_package}" source_sha256)
list(APPEND subjects "    {\"name\": \"${source_package}\", \"digest\": {\"sha256\": \"${source_sha256}\"}}")
list(SORT subjects)
list(JOIN subjects ",\n" subjects)
list(APPEND toolchain_packages "cmake ${CMAKE_VERSION} -")
list(REMOVE_DUPLICATES toolchain_packages)
list(SORT toolchain_packages)
set(dependencies "")
foreach(debian IN LISTS toolchain_packages)
  if(debian MATCHES "^cmake [^ ]+ -$")
    list(APPEND dependencies "        {\"name\": \"cmake\", \"annotations\": {\"version\": \"${CMAKE_VERSION}\"}}")
  else()
    purl_of("${debian}" purl)
    string(REPLACE " " ";" debian "${debian}")
    list(GET debian 0 debian_name)
    list(APPEND dependencies "        {\"name\": \"${debian_name}\", \"uri\": \"${purl}\"}")
  endif()
endforeach()
list(JOIN dependencies ",\n" dependencies)
set(target_names "")
foreach(target IN LISTS targets)
  list(APPEND target_names "\"${target}\"")
endforeach()
list(JOIN target_names ", " target_names)
# A source date the environment gave is a parameter of the build, which a
# rebuild must be given too; the commit's own is derived from the source.
set(external_date "")
set(internal_date "\"SOURCE_DATE_EPOCH\": \"${epoch}\"")
if(NOT external_epoch STREQUAL "")
  set(external_date ",\n        \"SOURCE_DATE_EPOCH\": \"${epoch}\"")
  set(internal_date "")
endif()
write_checked("${set}/${dist_name}.intoto.json" "{
  \"_type\": \"https://in-toto.io/Statement/v1\",
  \"subject\": [
${subjects}
  ],
  \"predicateType\": \"https://slsa.dev/provenance/v1\",
  \"predicate\": {
    \"buildDefinition\": {
      \"buildType\": \"${homepage}/release/v1\",
      \"externalParameters\": {
        \"source\": {\"uri\": \"git+${homepage}\", \"digest\": {\"gitCommit\": \"${commit}\"}},
        \"targets\": [${target_names}]${external_date}
      },
      \"internalParameters\": {${internal_date}},
      \"resolvedDependencies\": [
${dependencies}
      ]
    },
    \"runDetails\": {
      \"builder\": {\"id\": \"${homepage}/release.cmake\"}
    }
  }
}
")

# ---- Checksums, then signatures ----

size_report_glob_escape("${set}" set_pattern)
file(GLOB released RELATIVE "${set}" "${set_pattern}/*")
list(SORT released)
set(sums "")
foreach(file IN LISTS released)
  file(SHA256 "${set}/${file}" sha256)
  string(APPEND sums "${sha256}  ${file}\n")
endforeach()
write_checked("${set}/SHA256SUMS" "${sums}")
find_program(sha256sum sha256sum NO_CACHE)
if(sha256sum)
  execute_process(COMMAND "${sha256sum}" --check --strict --quiet SHA256SUMS
                  WORKING_DIRECTORY "${set}" RESULT_VARIABLE check_result
                  OUTPUT_VARIABLE check_output ERROR_VARIABLE check_output)
  if(NOT check_result EQUAL 0)
    fail("the staged set does not pass sha256sum -c:\n${check_output}")
  endif()
endif()

if(NOT key STREQUAL "")
  execute_process(COMMAND "${gpg}" --batch --export --output "${staging}/key.gpg" "${key}"
                  COMMAND_ERROR_IS_FATAL ANY)
  foreach(signed IN ITEMS SHA256SUMS "${source_package}")
    execute_process(COMMAND "${gpg}" --batch --yes --local-user "${key}" --armor --detach-sign
                            --output "${set}/${signed}.asc" "${set}/${signed}"
                    RESULT_VARIABLE result ERROR_VARIABLE sign_error)
    if(result EQUAL 0)
      execute_process(COMMAND "${gpgv}" --keyring "${staging}/key.gpg" "${set}/${signed}.asc"
                              "${set}/${signed}"
                      RESULT_VARIABLE result ERROR_VARIABLE sign_error)
    endif()
    if(NOT result EQUAL 0)
      fail("gpg could not sign ${signed} with the key \"${key}\", or gpgv not verify it: "
           "${sign_error}")
    endif()
  endforeach()
  set(signed_by "signed with ${key}")
else()
  set(signed_by "unsigned, as no SIZE_REPORT_SIGNING_KEY was given")
endif()

# ---- Into place ----

# The earlier release goes aside only once the new one is whole, and comes
# back where the new one cannot take its place.
if(EXISTS "${dist}")
  file(RENAME "${dist}" "${staging}/previous" RESULT moved)
  if(NOT moved EQUAL 0)
    fail("the earlier release ${dist} could not be moved aside: ${moved}")
  endif()
endif()
file(RENAME "${set}" "${dist}" RESULT moved)
if(NOT moved EQUAL 0)
  if(EXISTS "${staging}/previous")
    file(RENAME "${staging}/previous" "${dist}")
  endif()
  fail("the release could not be moved into ${dist}: ${moved}")
endif()
file(REMOVE_RECURSE "${staging}")
if(EXISTS "${staging}")
  fail("${dist} is the new release, whole, but ${staging} (with the earlier release in "
       "previous/) could not be removed: remove it by hand")
endif()
message(STATUS "${dist}: ${signed_by}")
