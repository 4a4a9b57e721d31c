# Makes a release that anyone can check: every target's packages and the
# source package in one flat folder, build/dist/size-report-<version>/, made
# afresh, with
# - size-report-<version>-<target>.spdx.json: an SPDX 2.3 document per
#   target, its packages with their checksums and the Debian source packages
#   of the libraries linked into the program, at the versions linked in (as
#   the linker's map and dpkg tell, which the .deb's Built-Using names too);
# - size-report-<version>.intoto.json: an in-toto statement of SLSA build
#   provenance: every package as a subject, the commit, the targets and the
#   toolchains' packages, and no times;
# - SHA256SUMS, for every other file but the signatures (sha256sum -c reads
#   it), written last, so that a release that failed has none;
# - SHA256SUMS.asc and size-report-<version>.tar.gz.asc, detached OpenPGP
#   signatures by SIZE_REPORT_SIGNING_KEY through gpg (GNUPGHOME honoured);
#   without a key the set is unsigned, which this says.
# The same commit, with the same toolchain packages, gives the same folder
# from any clone, the signatures aside. Run from the source tree's top:
#   cmake [-D SIZE_REPORT_RELEASE_TARGETS="release;aarch64-linux-gnu;..."]
#         [-D SIZE_REPORT_SIGNING_KEY=<key id or fingerprint>]
#         -P cmake/packaging/release.cmake
# Without SIZE_REPORT_RELEASE_TARGETS, every target this machine can build.
cmake_minimum_required(VERSION 3.19)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
include("${source_dir}/cmake/targets/table.cmake")
include("${source_dir}/cmake/source-date.cmake")
include("${source_dir}/cmake/packaging/files.cmake")
include("${source_dir}/cmake/packaging/linked-sources.cmake")

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "release: ${text}")
endfunction()

# ---- What is released ----

file(STRINGS "${source_dir}/CMakeLists.txt" project_lines REGEX "^  (VERSION|HOMEPAGE_URL) ")
string(REGEX MATCH "VERSION ([0-9.]+)" version "${project_lines}")
set(version "${CMAKE_MATCH_1}")
string(REGEX MATCH "HOMEPAGE_URL \"([^\"]+)\"" homepage "${project_lines}")
set(homepage "${CMAKE_MATCH_1}")
string(REGEX REPLACE "/$" "" homepage "${homepage}")
find_program(git git)
size_report_is_own_git_tree("${source_dir}" "${git}" own_tree)
if(NOT own_tree)
  fail("a release is made from a git checkout of size-report; ${source_dir} is none")
endif()
execute_process(COMMAND "${git}" rev-parse HEAD WORKING_DIRECTORY "${source_dir}"
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
size_report_source_date_epoch("${source_dir}" "${git}" epoch)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)

# Made afresh: a release that fails leaves no SHA256SUMS, nor an earlier one.
set(dist_name "size-report-${version}")
set(dist "${source_dir}/build/dist/${dist_name}")
file(REMOVE_RECURSE "${dist}")

set(known "")
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  list(APPEND known "${target_preset}")
endforeach()
if(NOT "${SIZE_REPORT_RELEASE_TARGETS}" STREQUAL "")
  set(targets "${SIZE_REPORT_RELEASE_TARGETS}")
  foreach(target IN LISTS targets)
    if(NOT target IN_LIST known)
      fail("no target ${target} in cmake/targets/table.cmake")
    endif()
  endforeach()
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

file(MAKE_DIRECTORY "${dist}")

# ---- Building ----

foreach(target IN LISTS targets)
  message(STATUS "building and packaging ${target}")
  file(REMOVE_RECURSE "${source_dir}/build/${target}")
  set(log "${source_dir}/build/dist/${target}.log")
  execute_process(COMMAND "${CMAKE_COMMAND}" --workflow --preset "${target}"
                  WORKING_DIRECTORY "${source_dir}" OUTPUT_FILE "${log}" ERROR_FILE "${log}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ "${log}" text)
    fail("${target} failed to build or package, so there is no release:\n${text}")
  endif()
endforeach()
list(GET targets 0 first)
set(source_folder "${source_dir}/build/dist/source")
file(REMOVE_RECURSE "${source_folder}")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" --config CPackSourceConfig.cmake -B "${source_folder}"
                WORKING_DIRECTORY "${source_dir}/build/${first}" OUTPUT_QUIET
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("the source package could not be made")
endif()
set(source_package "${dist_name}.tar.gz")
file(COPY "${source_folder}/${source_package}" DESTINATION "${dist}")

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
  file(STRINGS "${build}/CPackConfig.cmake" static REGEX "^set\\(CPACK_SIZE_REPORT_STATIC \"ON\"\\)")
  set(link DYNAMIC_LINK)
  if(static)
    set(link STATIC_LINK)
  endif()
  # The compiler as CMake found it, in the build's record of it.
  file(GLOB compiler_record "${build_pattern}/CMakeFiles/*/CMakeCXXCompiler.cmake")
  file(STRINGS "${compiler_record}" compiler REGEX "^set\\(CMAKE_CXX_COMPILER \"")
  string(REGEX REPLACE "^set\\(CMAKE_CXX_COMPILER \"([^\"]*)\"\\)$" "\\1" compiler "${compiler}")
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
    if(EXISTS "${dist}/${package}")
      fail("${target} made ${package}, as another target did")
    endif()
    file(COPY "${build}/${package}" DESTINATION "${dist}")
    file(SHA256 "${dist}/${package}" sha256)
    file(SHA1 "${dist}/${package}" sha1)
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
  file(WRITE "${dist}/${dist_name}-${target}.spdx.json" "{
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

file(SHA256 "${dist}/${source_package}" source_sha256)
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
file(WRITE "${dist}/${dist_name}.intoto.json" "{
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
        \"targets\": [${target_names}]
      },
      \"internalParameters\": {\"SOURCE_DATE_EPOCH\": \"${epoch}\"},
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

size_report_glob_escape("${dist}" dist_pattern)
file(GLOB released RELATIVE "${dist}" "${dist_pattern}/*")
list(SORT released)
set(sums "")
foreach(file IN LISTS released)
  file(SHA256 "${dist}/${file}" sha256)
  string(APPEND sums "${sha256}  ${file}\n")
endforeach()
file(WRITE "${dist}/SHA256SUMS" "${sums}")

if(SIZE_REPORT_SIGNING_KEY)
  find_program(gpg gpg)
  if(NOT gpg)
    fail("no gpg here to sign with (on Debian: apt-get install gnupg)")
  endif()
  foreach(signed IN ITEMS SHA256SUMS "${source_package}")
    execute_process(COMMAND "${gpg}" --batch --yes --local-user "${SIZE_REPORT_SIGNING_KEY}"
                            --armor --detach-sign --output "${dist}/${signed}.asc" "${dist}/${signed}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      file(REMOVE "${dist}/SHA256SUMS")
      fail("gpg could not sign ${signed} with ${SIZE_REPORT_SIGNING_KEY}")
    endif()
  endforeach()
  message(STATUS "${dist}: signed with ${SIZE_REPORT_SIGNING_KEY}")
else()
  message(STATUS "${dist}: unsigned, as no SIZE_REPORT_SIGNING_KEY was given")
endif()
