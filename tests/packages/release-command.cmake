# Makes a release of two targets from a clone of the working tree, signed
# with a throwaway key in a GNUPGHOME of its own, and fails unless:
# SHA256SUMS lists every other file of the folder but the signatures, once
# each, and sha256sum -c passes; gpgv verifies both signatures; the SBOMs'
# and the provenance's digests are SHA256SUMS'; the host's SBOM names its C
# and C++ libraries at the versions of their Debian packages. A second clone
# must make the same folder, unsigned and saying so, and no repositories; a
# release refused or failed must keep the earlier one and its repositories.
# Skips where SOURCE_DIR is not a git work tree, or without gnupg or the
# image's and repositories' tools.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()
tools_or_skip("gnupg coreutils" gpg gpgv gpgconf sha256sum mktemp dpkg-query)
tools_or_skip(python3-jsonschema python3)
tools_or_skip("buildah tar" buildah tar)
tools_or_skip(apt-utils apt-ftparchive)
tools_or_skip(createrepo-c createrepo_c)
tools_or_skip(rpm rpmsign rpmkeys)
execute_process(COMMAND "${python3}" -c "import jsonschema" RESULT_VARIABLE no_jsonschema
                OUTPUT_QUIET ERROR_QUIET)
if(NOT no_jsonschema EQUAL 0)
  skip_check("no jsonschema for python3 here (on Debian, apt-get install python3-jsonschema)")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
# This machine's, WASI's and Windows' (whose program imports the system's
# DLLs), each where its compiler is here.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/targets/table.cmake")
set(targets release)
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  if(target_preset MATCHES "^(wasm32-wasi|x86_64-w64-mingw32)$")
    size_report_load_toolchain("${SOURCE_DIR}" "${target_preset}")
    list(JOIN target_packages " " packages)
    if(target_compiler)
      list(APPEND targets "${target_preset}")
    else()
      message("${target_preset} is left out: no ${CMAKE_CXX_COMPILER} here "
              "(on Debian, apt-get install ${packages})")
    endif()
  endif()
endforeach()
# Who the release names as its maker, on every package and document.
set(maintainer "Test Maintainer <maintainer@example.org>")
set(home_page "https://maintainer.example.org/size-report/")
set(release_options "-DSIZE_REPORT_PACKAGE_CONTACT=${maintainer}" "-DSIZE_REPORT_PACKAGE_URL=${home_page}")
file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" project_version REGEX "^  VERSION ")
string(REGEX REPLACE "^  VERSION " "" project_version "${project_version}")
set(dist_name "size-report-${project_version}")
set(released "build/dist/${dist_name}")

# Runs the release command in `clone` for `release_targets`, signed with the
# key given after them, if any, setting `result` and `output`.
function(make_release clone release_targets)
  set(signing "")
  if(NOT "${ARGN}" STREQUAL "")
    set(signing "-DSIZE_REPORT_SIGNING_KEY=${ARGN}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSIZE_REPORT_RELEASE_TARGETS=${release_targets}" ${signing}
                          ${release_options} -P cmake/packaging/release.cmake
                  WORKING_DIRECTORY "${clone}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The throwaway key, and its public key for gpgv.
throwaway_gnupg()
throwaway_key("size-report test <test@example.org>" fingerprint)
execute_process(COMMAND "${gpg}" --batch --export --output "${gnupg_home}/public.gpg" "${fingerprint}"
                COMMAND_ERROR_IS_FATAL ANY)

set(first "${WORK_DIR}/first")
clone_working_tree("${first}")
make_release("${first}" "${targets}" "${fingerprint}")
if(NOT result EQUAL 0 AND output MATCHES "buildah cannot run here")
  end_gnupg()
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  string(REGEX MATCH "buildah cannot run here.*or as root" reason "${said}")
  skip_check("${reason}")
elseif(NOT result EQUAL 0)
  end_gnupg()
  message(FATAL_ERROR "the signed release failed:\n${output}")
endif()
set(folder "${first}/${released}")

set(problems "")
foreach(signed IN ITEMS SHA256SUMS ${dist_name}.tar.gz)
  execute_process(COMMAND "${gpgv}" --keyring "${gnupg_home}/public.gpg"
                          "${folder}/${signed}.asc" "${folder}/${signed}"
                  RESULT_VARIABLE verified OUTPUT_QUIET ERROR_VARIABLE gpgv_output)
  if(NOT verified EQUAL 0)
    list(APPEND problems "gpgv does not verify ${signed}.asc:\n${gpgv_output}")
  endif()
endforeach()

# SHA256SUMS: every file but the signatures and itself, once, sorted.
file(GLOB files RELATIVE "${folder}" "${folder}/*")
list(FILTER files EXCLUDE REGEX "(\\.asc|^SHA256SUMS)$")
list(SORT files)
file(STRINGS "${folder}/SHA256SUMS" lines)
set(listed "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
    list(APPEND problems "SHA256SUMS has a line of another form: [${line}]")
    continue()
  endif()
  list(APPEND listed "${CMAKE_MATCH_2}")
  set(sum_of_${CMAKE_MATCH_2} "${CMAKE_MATCH_1}")
endforeach()
if(NOT listed STREQUAL files)
  list(APPEND problems "SHA256SUMS lists [${listed}], the folder holds [${files}]")
endif()
execute_process(COMMAND "${sha256sum}" --check --quiet SHA256SUMS WORKING_DIRECTORY "${folder}"
                RESULT_VARIABLE checked OUTPUT_VARIABLE check_output ERROR_VARIABLE check_output)
if(NOT checked EQUAL 0)
  list(APPEND problems "sha256sum -c fails:\n${check_output}")
endif()

# The SBOMs' and the statement's digests, against SHA256SUMS.
function(expect_sum name digest where)
  if(NOT sum_of_${name} STREQUAL digest)
    set(problems "${problems};${where} gives ${name} the digest ${digest}, SHA256SUMS [${sum_of_${name}}]"
        PARENT_SCOPE)
  endif()
endfunction()
foreach(target IN LISTS targets)
  set(sbom_name "${dist_name}-${target}.spdx.json")
  file(READ "${folder}/${sbom_name}" sbom)
  string(JSON spdx_version GET "${sbom}" spdxVersion)
  string(JSON data_license GET "${sbom}" dataLicense)
  if(NOT spdx_version STREQUAL "SPDX-2.3" OR NOT data_license STREQUAL "CC0-1.0")
    list(APPEND problems "${sbom_name} is ${spdx_version} under ${data_license}")
  endif()
  # Who made it, with what, under which licences; what is linked how.
  string(JSON creators GET "${sbom}" creationInfo creators)
  if(NOT creators MATCHES "\"Tool: size-report-release-${project_version}\""
     OR NOT creators MATCHES "\"Organization: Test Maintainer \\(maintainer@example.org\\)\"")
    list(APPEND problems "${target}'s SPDX has the creators ${creators}")
  endif()
  set(sbom_of_${target} "${sbom}")
  string(JSON package_count LENGTH "${sbom}" packages)
  math(EXPR last "${package_count} - 1")
  set(described "")
  set(linked "")
  foreach(index RANGE ${last})
    string(JSON package GET "${sbom}" packages ${index})
    string(JSON name GET "${package}" name)
    string(JSON id GET "${package}" SPDXID)
    set(name_of_${id} "${name}")
    string(JSON version ERROR_VARIABLE no_version GET "${package}" versionInfo)
    string(JSON file_name ERROR_VARIABLE no_file GET "${package}" packageFileName)
    if(NOT no_file)
      string(JSON concluded GET "${package}" licenseConcluded)
      string(JSON supplier ERROR_VARIABLE no_supplier GET "${package}" supplier)
      if(NOT supplier STREQUAL "Organization: Test Maintainer (maintainer@example.org)"
         OR NOT concluded MATCHES "^MIT AND LicenseRef-Debian-")
        list(APPEND problems "${sbom_name} names a package supplied by [${supplier}] under "
                             "[${concluded}]")
      endif()
      if(target STREQUAL "release" AND NOT concluded MATCHES " AND LicenseRef-Debian-glibc( |$)")
        list(APPEND problems "the host's package is concluded [${concluded}], without glibc")
      endif()
      string(JSON checksums GET "${package}" checksums)
      string(JSON checksum_count LENGTH "${checksums}")
      math(EXPR checksum_last "${checksum_count} - 1")
      foreach(checksum_index RANGE ${checksum_last})
        string(JSON algorithm GET "${checksums}" ${checksum_index} algorithm)
        string(JSON value GET "${checksums}" ${checksum_index} checksumValue)
        if(algorithm STREQUAL "SHA256")
          expect_sum("${file_name}" "${value}" "${sbom_name}")
          list(APPEND described "${file_name}")
        endif()
      endforeach()
    elseif(target STREQUAL "release" AND name MATCHES "^(glibc|gcc-([0-9]+))$")
      # By the source of the package that holds the library linked in.
      set(library_package libc6-dev)
      if(CMAKE_MATCH_2)
        set(library_package "libstdc++-${CMAKE_MATCH_2}-dev")
      endif()
      execute_process(COMMAND "${dpkg_query}" --show "--showformat=\${source:Version}"
                              "${library_package}"
                      OUTPUT_VARIABLE installed)
      if(NOT version STREQUAL installed)
        list(APPEND problems "${sbom_name} names ${name} ${version}; ${installed} is installed")
      endif()
      list(APPEND host_libraries "${name}")
    endif()
  endforeach()
  if(NOT described)
    list(APPEND problems "${sbom_name} describes no package")
  endif()
  string(JSON relation_count LENGTH "${sbom}" relationships)
  math(EXPR last "${relation_count} - 1")
  foreach(index RANGE ${last})
    string(JSON type GET "${sbom}" relationships ${index} relationshipType)
    string(JSON related GET "${sbom}" relationships ${index} relatedSpdxElement)
    if(type MATCHES "_LINK$")
      list(APPEND linked "${type} ${name_of_${related}}")
    endif()
  endforeach()
  if(target STREQUAL "release" AND NOT "STATIC_LINK glibc" IN_LIST linked)
    list(APPEND problems "the host's SPDX links [${linked}], glibc not statically")
  elseif(target STREQUAL "x86_64-w64-mingw32" AND
         (NOT "DYNAMIC_LINK KERNEL32.dll" IN_LIST linked OR NOT "DYNAMIC_LINK msvcrt.dll" IN_LIST linked))
    list(APPEND problems "the Windows SPDX links [${linked}], not the DLLs dynamically")
  endif()
endforeach()
list(LENGTH host_libraries host_library_count)
if(NOT host_library_count EQUAL 2)
  list(APPEND problems "the host's SBOM names [${host_libraries}] of glibc and gcc-N")
endif()

# The documents as their standards' schemas have them (kept in the tree, so
# that nothing is fetched), and every purl in the canonical form.
foreach(kind IN ITEMS "spdx|spdx-2.3.schema.json.gz" "cdx|bom-1.5.schema.json.gz")
  string(REPLACE "|" ";" kind "${kind}")
  list(GET kind 0 suffix)
  list(GET kind 1 schema)
  file(GLOB documents "${folder}/*.${suffix}.json")
  list(LENGTH documents document_count)
  list(LENGTH targets target_count)
  execute_process(COMMAND "${python3}" "${CMAKE_CURRENT_LIST_DIR}/validate-json.py"
                          "${CMAKE_CURRENT_LIST_DIR}/schemas" "${schema}" ${documents}
                  RESULT_VARIABLE valid OUTPUT_VARIABLE invalid ERROR_VARIABLE invalid)
  if(NOT valid EQUAL 0 OR NOT document_count EQUAL target_count)
    list(APPEND problems "of ${document_count} .${suffix}.json documents, not all valid under "
                         "${schema}:\n${invalid}")
  endif()
endforeach()
foreach(target IN LISTS targets)
  set(purls_of_spdx "")
  set(purls_of_cdx "")
  foreach(suffix IN ITEMS spdx cdx)
    file(READ "${folder}/${dist_name}-${target}.${suffix}.json" document)
    string(REGEX MATCHALL "\"pkg:[^\"]+\"" purls "${document}")
    list(TRANSFORM purls REPLACE "\"" "")
    list(REMOVE_DUPLICATES purls)
    list(SORT purls)
    set(purls_of_${suffix} "${purls}")
    foreach(purl IN LISTS purls)
      # '+' percent-encoded, ':' plain, the qualifiers sorted.
      if(NOT purl MATCHES "^pkg:deb/debian/[a-z0-9.%-]+@[A-Za-z0-9.~:%-]+\\?arch=[a-z0-9]+&distro=debian-[0-9]+$"
         OR purl MATCHES "%3A|\\+")
        list(APPEND problems "${target}'s ${suffix} document names the purl ${purl}, not canonical")
      endif()
    endforeach()
  endforeach()
  if(NOT purls_of_spdx OR NOT purls_of_spdx STREQUAL purls_of_cdx)
    list(APPEND problems "${target}'s SPDX names the purls [${purls_of_spdx}], its CycloneDX "
                         "[${purls_of_cdx}]")
  endif()
endforeach()

# The packages name the maintainer and home page given.
foreach(field IN ITEMS Maintainer Homepage)
  execute_process(COMMAND dpkg-deb --field "${folder}/size-report_${project_version}_amd64.deb" ${field}
                  OUTPUT_VARIABLE ${field} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
if(NOT Maintainer STREQUAL maintainer OR NOT Homepage STREQUAL home_page)
  list(APPEND problems "the .deb names the maintainer [${Maintainer}] and home page [${Homepage}]")
endif()
file(READ "${folder}/${dist_name}.intoto.json" statement)
string(JSON statement_type GET "${statement}" _type)
string(JSON predicate_type GET "${statement}" predicateType)
if(NOT statement_type STREQUAL "https://in-toto.io/Statement/v1"
   OR NOT predicate_type STREQUAL "https://slsa.dev/provenance/v1")
  list(APPEND problems "the statement is a ${statement_type} of ${predicate_type}")
endif()
string(JSON subject_count LENGTH "${statement}" subject)
math(EXPR last "${subject_count} - 1")
set(subjects "")
foreach(index RANGE ${last})
  string(JSON name GET "${statement}" subject ${index} name)
  string(JSON digest GET "${statement}" subject ${index} digest sha256)
  expect_sum("${name}" "${digest}" "the statement")
  list(APPEND subjects "${name}")
endforeach()
set(packages "${files}")
list(FILTER packages EXCLUDE REGEX "\\.json$")
list(SORT subjects)
if(NOT subjects STREQUAL packages)
  list(APPEND problems "the statement's subjects are [${subjects}], the packages [${packages}]")
endif()
# Every dependency with a uri or a digest; the source the clone's origin at
# its commit.
execute_process(COMMAND "${git}" rev-parse HEAD WORKING_DIRECTORY "${first}"
                OUTPUT_VARIABLE first_commit OUTPUT_STRIP_TRAILING_WHITESPACE)
string(JSON dependency_count LENGTH "${statement}" predicate buildDefinition resolvedDependencies)
math(EXPR last "${dependency_count} - 1")
set(source_found OFF)
foreach(index RANGE ${last})
  string(JSON dependency GET "${statement}" predicate buildDefinition resolvedDependencies ${index})
  string(JSON uri ERROR_VARIABLE no_uri GET "${dependency}" uri)
  string(JSON digest ERROR_VARIABLE no_digest GET "${dependency}" digest)
  if(no_uri AND no_digest)
    list(APPEND problems "the provenance names a dependency with neither uri nor digest: ${dependency}")
  endif()
  string(JSON git_commit ERROR_VARIABLE no_commit GET "${dependency}" digest gitCommit)
  if(NOT no_commit)
    set(source_found ON)
    if(NOT git_commit STREQUAL first_commit OR NOT uri STREQUAL "git+file://${SOURCE_DIR}@${first_commit}")
      list(APPEND problems "the provenance's source is ${uri} at ${git_commit}")
    endif()
  endif()
endforeach()
if(NOT source_found)
  list(APPEND problems "the provenance names no source by its commit")
endif()

# Another clone, unsigned: the same folder but for the signatures.
set(second "${WORK_DIR}/second")
clone_working_tree("${second}")
make_release("${second}" "${targets}")
string(REGEX REPLACE "[ \n]+" " " said "${output}")
if(NOT result EQUAL 0 OR NOT output MATCHES "unsigned, as no SIZE_REPORT_SIGNING_KEY was given"
   OR NOT said MATCHES "no repositories, as no SIZE_REPORT_SIGNING_KEY was given"
   OR EXISTS "${second}/build/dist/apt" OR EXISTS "${second}/build/dist/rpm")
  list(APPEND problems "the unsigned release failed, made repositories, or did not say it is "
                       "unsigned and has none:\n${output}")
else()
  file(GLOB second_files RELATIVE "${second}/${released}" "${second}/${released}/*")
  list(SORT second_files)
  list(APPEND files SHA256SUMS)
  list(SORT files)
  if(NOT second_files STREQUAL files)
    list(APPEND problems "the second clone's release holds [${second_files}]")
  endif()
  foreach(file IN LISTS files)
    file(SHA256 "${folder}/${file}" one)
    file(SHA256 "${second}/${released}/${file}" other)
    if(NOT one STREQUAL other)
      list(APPEND problems "${file} differs between the two clones' releases")
    endif()
  endforeach()
endif()

# Another maintainer makes another document, under another namespace.
string(JSON first_namespace GET "${sbom_of_release}" documentNamespace)
set(release_options "-DSIZE_REPORT_PACKAGE_CONTACT=Another Maintainer <another@example.org>")
make_release("${second}" release)
set(release_options "-DSIZE_REPORT_PACKAGE_CONTACT=${maintainer}" "-DSIZE_REPORT_PACKAGE_URL=${home_page}")
file(READ "${second}/${released}/${dist_name}-release.spdx.json" other_sbom)
string(JSON other_namespace GET "${other_sbom}" documentNamespace)
if(NOT result EQUAL 0 OR other_namespace STREQUAL first_namespace)
  list(APPEND problems "another maintainer's release gave status ${result} and the namespace "
                       "${other_namespace}, the first's ${first_namespace}")
endif()

# A release refused or failed leaves the earlier one as it was, with its
# repositories; every file of the first clone's signed release, with its
# digest:
function(release_state clone out)
  file(GLOB_RECURSE state_files RELATIVE "${clone}/build/dist" "${clone}/build/dist/*")
  list(SORT state_files)
  set(state "")
  foreach(file IN LISTS state_files)
    file(SHA256 "${clone}/build/dist/${file}" digest)
    list(APPEND state "${digest} ${file}")
  endforeach()
  set(${out} "${state}" PARENT_SCOPE)
endfunction()
release_state("${first}" good_release)

# A gpg that signs nothing named SHA256SUMS (a card pulled out halfway), and
# a PATH with git and sha256sum but no gpg.
file(MAKE_DIRECTORY "${WORK_DIR}/failing-gpg" "${WORK_DIR}/no-gpg")
file(WRITE "${WORK_DIR}/failing-gpg/gpg" "#!/bin/sh
case \" $* \" in
  *SHA256SUMS*) echo 'gpg: signing failed: Card removed' >&2; exit 2 ;;
esac
exec '${gpg}' \"$@\"
")
file(CHMOD "${WORK_DIR}/failing-gpg/gpg" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# A createrepo_c that fails, once the set itself is whole.
file(MAKE_DIRECTORY "${WORK_DIR}/failing-createrepo")
file(WRITE "${WORK_DIR}/failing-createrepo/createrepo_c" "#!/bin/sh
echo 'Critical: No space left on device' >&2
exit 1
")
file(CHMOD "${WORK_DIR}/failing-createrepo/createrepo_c" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(CREATE_LINK "${git}" "${WORK_DIR}/no-gpg/git" SYMBOLIC)
file(CREATE_LINK "${sha256sum}" "${WORK_DIR}/no-gpg/sha256sum" SYMBOLIC)
set(path "$ENV{PATH}")

# case | targets (, between them) | key (throwaway: the test's) | what is
# done to the clone first | what the command says
set(cases
  "a misspelt target|relase|throwaway|nothing|no target \"relase\""
  "a duplicated target|release,release|throwaway|nothing|\"release\" named twice"
  "a blank target|release,|throwaway|nothing|a blank name"
  "a target with a space| release|throwaway|nothing|no target \" release\""
  "a key that reads as false|release|OFF|nothing|gpg cannot sign with the key \"OFF\""
  "a key not found|release|key-NOTFOUND|nothing|gpg cannot sign with the key \"key-NOTFOUND\""
  "gpg missing|release|throwaway|no-gpg|no gpg and gpgv here"
  "a changed tracked file|release|throwaway|changed-file|tracked files differ from the commit [0-9a-f]+.*LICENSE"
  "a failing signature|release|throwaway|failing-gpg|gpg could not sign SHA256SUMS"
  "a failing createrepo_c|release|throwaway|failing-createrepo|createrepo_c could not write"
  "an autocrlf clone|release|throwaway|autocrlf|files differ from the commit's.*main.cpp"
  "an export-ignore attribute|release|throwaway|export-ignore|missing .main\\.cpp"
)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 case_targets)
  list(GET row 2 key)
  list(GET row 3 setup)
  list(GET row 4 expected)
  string(REPLACE "," ";" case_targets "${case_targets}")
  if(key STREQUAL "throwaway")
    set(key "${fingerprint}")
  endif()
  if(setup STREQUAL "no-gpg")
    set(ENV{PATH} "${WORK_DIR}/no-gpg")
  elseif(setup STREQUAL "failing-gpg")
    set(ENV{PATH} "${WORK_DIR}/failing-gpg:${path}")
  elseif(setup STREQUAL "failing-createrepo")
    set(ENV{PATH} "${WORK_DIR}/failing-createrepo:${path}")
  elseif(setup STREQUAL "changed-file")
    file(APPEND "${first}/LICENSE" "\n")
  elseif(setup STREQUAL "autocrlf")
    execute_process(COMMAND "${git}" config core.autocrlf true WORKING_DIRECTORY "${first}")
  elseif(setup STREQUAL "export-ignore")
    file(WRITE "${first}/.git/info/attributes" "main.cpp export-ignore\n")
  endif()
  make_release("${first}" "${case_targets}" "${key}")
  set(ENV{PATH} "${path}")
  execute_process(COMMAND "${git}" checkout -- LICENSE WORKING_DIRECTORY "${first}")
  execute_process(COMMAND "${git}" config --unset core.autocrlf WORKING_DIRECTORY "${first}")
  file(REMOVE "${first}/.git/info/attributes")
  release_state("${first}" state)
  string(REGEX REPLACE "[ \n]+" " " said "${output}")
  if(result EQUAL 0 OR NOT said MATCHES "${expected}" OR NOT state STREQUAL good_release
     OR EXISTS "${first}/${released}.staging")
    list(APPEND problems "with ${name}, the release gave status ${result}, left the earlier "
                         "one [${state}] and a staging folder or not, and said:\n${output}")
  else()
    message("with ${name}, the release is refused and the earlier one kept")
  endif()
endforeach()

# Unsigned, a release has no repositories, and removes the earlier ones,
# which would serve another build.
make_release("${first}" release)
string(REGEX REPLACE "[ \n]+" " " said "${output}")
if(NOT result EQUAL 0 OR EXISTS "${first}/build/dist/apt" OR EXISTS "${first}/build/dist/rpm"
   OR NOT said MATCHES "the earlier apt and dnf repositories are removed")
  list(APPEND problems "an unsigned release after a signed one gave status ${result}, left the "
                       "earlier repositories or did not say it removed them:\n${output}")
else()
  message("an unsigned release removes the earlier repositories, saying so")
endif()

# The environment: a toolchain file that would build for arm64, a source
# date of its own, and build/dist a link to a shared folder with files of
# other users.
set(shared "${WORK_DIR}/shared")
file(MAKE_DIRECTORY "${shared}/source")
file(WRITE "${shared}/release.log" "another user's\n")
file(WRITE "${shared}/source/kept" "another user's\n")
file(RENAME "${first}/${released}" "${shared}/${dist_name}")
file(REMOVE_RECURSE "${first}/build/dist")
file(CREATE_LINK "${shared}" "${first}/build/dist" SYMBOLIC)
execute_process(COMMAND "${git}" log -1 --format=%ct WORKING_DIRECTORY "${first}"
                OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE)
math(EXPR own_date "${commit_time} + 86400")
set(ENV{SOURCE_DATE_EPOCH} "${own_date}")
set(ENV{CMAKE_TOOLCHAIN_FILE} "${first}/cmake/toolchains/aarch64-linux-gnu.cmake")
make_release("${first}" "release" "${fingerprint}")
unset(ENV{SOURCE_DATE_EPOCH})
unset(ENV{CMAKE_TOOLCHAIN_FILE})
set(recorded "")
if(EXISTS "${first}/${released}/${dist_name}.intoto.json")
  file(READ "${first}/${released}/${dist_name}.intoto.json" statement)
  string(JSON recorded ERROR_VARIABLE no_date
         GET "${statement}" predicate buildDefinition externalParameters SOURCE_DATE_EPOCH)
endif()
file(GLOB debs RELATIVE "${first}/${released}" "${first}/${released}/*.deb")
string(REGEX REPLACE "[ \n]+" " " said "${output}")
if(NOT result EQUAL 0 OR NOT debs STREQUAL "size-report_${project_version}_amd64.deb"
   OR NOT recorded STREQUAL own_date OR NOT said MATCHES "SOURCE_DATE_EPOCH=${own_date} from the environment"
   OR NOT EXISTS "${shared}/release.log" OR NOT EXISTS "${shared}/source/kept")
  list(APPEND problems "with the environment's toolchain and source date, and a shared build/dist, "
                       "the release gave status ${result}, .debs [${debs}], recorded the date "
                       "[${recorded}], and said:\n${output}")
else()
  message("the environment's toolchain is left out, its source date said and recorded, and a "
          "shared build/dist keeps its other files")
endif()

# A file system that fills up as the release is written: at any size, the
# release folder holds either a whole set that verifies, with its signed
# repositories beside it, or no SHA256SUMS, no signature and no repository.
# Needs root, to mount a small tmpfs.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(mount mount NO_CACHE)
find_program(umount umount NO_CACHE)
if(uid STREQUAL "0" AND mount AND umount)
  set(full "${WORK_DIR}/full")
  clone_working_tree("${full}")
  make_release("${full}" "release" "${fingerprint}")
  execute_process(COMMAND du -sk "${full}/build/dist" OUTPUT_VARIABLE whole)
  string(REGEX MATCH "^[0-9]+" whole "${whole}")
  file(REMOVE_RECURSE "${full}/build/dist")
  file(MAKE_DIRECTORY "${full}/build/dist")
  math(EXPR half "${whole} / 2")
  math(EXPR roomy "${whole} * 4")
  set(sizes 64 ${half})
  foreach(step RANGE -3 3)
    math(EXPR size "${whole} + 20 * ${step}")
    list(APPEND sizes ${size})
  endforeach()
  list(APPEND sizes ${roomy})
  foreach(size IN LISTS sizes)
    execute_process(COMMAND "${mount}" -t tmpfs -o "size=${size}k" tmpfs "${full}/build/dist"
                    RESULT_VARIABLE mounted ERROR_VARIABLE mount_error)
    if(NOT mounted EQUAL 0)
      message("the full-disk cases are left out: no tmpfs could be mounted (${mount_error})")
      break()
    endif()
    make_release("${full}" "release" "${fingerprint}")
    set(dist "${full}/${released}")
    file(GLOB signatures "${dist}/*.asc")
    set(whole_set OFF)
    if(EXISTS "${dist}/SHA256SUMS")
      execute_process(COMMAND "${sha256sum}" --check --strict --quiet SHA256SUMS
                      WORKING_DIRECTORY "${dist}" RESULT_VARIABLE summed OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND "${gpgv}" --keyring "${gnupg_home}/public.gpg"
                              "${dist}/SHA256SUMS.asc" "${dist}/SHA256SUMS"
                      RESULT_VARIABLE verified OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND "${gpgv}" --keyring "${gnupg_home}/public.gpg"
                              "${full}/build/dist/apt/dists/stable/InRelease"
                      RESULT_VARIABLE apt_verified OUTPUT_QUIET ERROR_QUIET)
      execute_process(COMMAND "${gpgv}" --keyring "${gnupg_home}/public.gpg"
                              "${full}/build/dist/rpm/repodata/repomd.xml.asc"
                              "${full}/build/dist/rpm/repodata/repomd.xml"
                      RESULT_VARIABLE rpm_verified OUTPUT_QUIET ERROR_QUIET)
      if(summed EQUAL 0 AND verified EQUAL 0 AND apt_verified EQUAL 0 AND rpm_verified EQUAL 0
         AND result EQUAL 0)
        set(whole_set ON)
      endif()
    endif()
    set(repositories "")
    foreach(repository IN ITEMS apt rpm)
      if(EXISTS "${full}/build/dist/${repository}")
        list(APPEND repositories "${repository}")
      endif()
    endforeach()
    execute_process(COMMAND "${umount}" "${full}/build/dist")
    if(size EQUAL roomy AND NOT whole_set)
      list(APPEND problems "on a ${size} KiB file system, room enough, the release failed:\n${output}")
    elseif(NOT whole_set AND (EXISTS "${dist}/SHA256SUMS" OR signatures OR repositories
                              OR result EQUAL 0))
      list(APPEND problems "on a ${size} KiB file system (the set takes ${whole}), the release "
                           "gave status ${result} and left a set that does not verify, or the "
                           "repositories [${repositories}]:\n${output}")
    else()
      message("on a ${size} KiB file system (the set takes ${whole}): whole ${whole_set}")
    endif()
  endforeach()
else()
  message("the full-disk cases are left out: mounting a small tmpfs needs root")
endif()
end_gnupg()

if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
message("a signed release of ${targets}: every file summed once, the signatures verify, the SBOMs "
        "and the provenance agree with SHA256SUMS; another clone makes the same folder; every "
        "refused or failed release keeps the earlier one")
