# Makes a release of two targets from a clone of the working tree, signed
# with a throwaway key in a GNUPGHOME of its own, and fails unless:
# SHA256SUMS lists every other file of the folder but the signatures, once
# each, and sha256sum -c passes; gpgv verifies both signatures; the SBOMs'
# and the provenance's digests are SHA256SUMS'; the host's SBOM names its C
# and C++ libraries at the versions of their Debian packages. A second clone
# must make the same folder, unsigned and saying so; a target that does not
# exist, or one that fails to build, must fail the command and leave no
# SHA256SUMS. Skips where SOURCE_DIR is not a git work tree, or without
# gnupg.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()
tools_or_skip("gnupg coreutils" gpg gpgv gpgconf sha256sum mktemp dpkg-query)
unset(ENV{SOURCE_DATE_EPOCH})
file(REMOVE_RECURSE "${WORK_DIR}")
set(targets "release;wasm32-wasi")
set(released "build/dist/size-report-1.0.0")

# Runs the release command in `clone` for `release_targets`, signed with the
# key given after them, if any, setting `result` and `output`.
function(make_release clone release_targets)
  set(signing "")
  if(ARGN)
    set(signing "-DSIZE_REPORT_SIGNING_KEY=${ARGN}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSIZE_REPORT_RELEASE_TARGETS=${release_targets}" ${signing}
                          -P cmake/packaging/release.cmake
                  WORKING_DIRECTORY "${clone}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(result "${result}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The throwaway key, in a short folder of its own (gpg-agent's socket path
# has a length limit), its agent ended and the folder removed at the end.
execute_process(COMMAND "${mktemp}" -d "/tmp/size-report-gnupg.XXXXXX"
                OUTPUT_VARIABLE gnupg_home OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(ENV{GNUPGHOME} "${gnupg_home}")
function(end_gnupg)
  execute_process(COMMAND "${gpgconf}" --kill gpg-agent)
  file(REMOVE_RECURSE "$ENV{GNUPGHOME}")
endfunction()
execute_process(COMMAND "${gpg}" --batch --passphrase "" --quick-gen-key
                        "size-report test <test@example.org>" ed25519 sign never
                RESULT_VARIABLE key_result OUTPUT_QUIET ERROR_VARIABLE key_output)
execute_process(COMMAND "${gpg}" --batch --with-colons --list-secret-keys
                OUTPUT_VARIABLE listing)
string(REGEX MATCH "\nfpr:::::::::([0-9A-F]+):" fingerprint "${listing}")
set(fingerprint "${CMAKE_MATCH_1}")
execute_process(COMMAND "${gpg}" --batch --export --output "${gnupg_home}/public.gpg" "${fingerprint}")
if(NOT key_result EQUAL 0 OR NOT fingerprint)
  end_gnupg()
  message(FATAL_ERROR "gpg could not make a throwaway key:\n${key_output}")
endif()

set(first "${WORK_DIR}/first")
clone_working_tree("${first}")
make_release("${first}" "${targets}" "${fingerprint}")
if(NOT result EQUAL 0)
  end_gnupg()
  message(FATAL_ERROR "the signed release failed:\n${output}")
endif()
set(folder "${first}/${released}")

set(problems "")
foreach(signed IN ITEMS SHA256SUMS size-report-1.0.0.tar.gz)
  execute_process(COMMAND "${gpgv}" --keyring "${gnupg_home}/public.gpg"
                          "${folder}/${signed}.asc" "${folder}/${signed}"
                  RESULT_VARIABLE verified OUTPUT_QUIET ERROR_VARIABLE gpgv_output)
  if(NOT verified EQUAL 0)
    list(APPEND problems "gpgv does not verify ${signed}.asc:\n${gpgv_output}")
  endif()
endforeach()
end_gnupg()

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
  set(sbom_name "size-report-1.0.0-${target}.spdx.json")
  file(READ "${folder}/${sbom_name}" sbom)
  string(JSON spdx_version GET "${sbom}" spdxVersion)
  string(JSON data_license GET "${sbom}" dataLicense)
  if(NOT spdx_version STREQUAL "SPDX-2.3" OR NOT data_license STREQUAL "CC0-1.0")
    list(APPEND problems "${sbom_name} is ${spdx_version} under ${data_license}")
  endif()
  string(JSON package_count LENGTH "${sbom}" packages)
  math(EXPR last "${package_count} - 1")
  set(described "")
  foreach(index RANGE ${last})
    string(JSON package GET "${sbom}" packages ${index})
    string(JSON name GET "${package}" name)
    string(JSON version GET "${package}" versionInfo)
    string(JSON file_name ERROR_VARIABLE no_file GET "${package}" packageFileName)
    if(NOT no_file)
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
endforeach()
list(LENGTH host_libraries host_library_count)
if(NOT host_library_count EQUAL 2)
  list(APPEND problems "the host's SBOM names [${host_libraries}] of glibc and gcc-N")
endif()
file(READ "${folder}/size-report-1.0.0.intoto.json" statement)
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

# Another clone, unsigned: the same folder but for the signatures.
set(second "${WORK_DIR}/second")
clone_working_tree("${second}")
make_release("${second}" "${targets}")
if(NOT result EQUAL 0 OR NOT output MATCHES "unsigned, as no SIZE_REPORT_SIGNING_KEY was given")
  list(APPEND problems "the unsigned release failed or did not say it is unsigned:\n${output}")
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

# A release that fails leaves no SHA256SUMS, not even the last one's.
file(APPEND "${second}/main.cpp" "this does not compile\n")
foreach(failing IN ITEMS "no-such-target" "release")
  make_release("${second}" "${failing}")
  if(result EQUAL 0 OR EXISTS "${second}/${released}/SHA256SUMS")
    list(APPEND problems "a release of ${failing} (not there, or not building) gave status "
                         "${result} and left SHA256SUMS: ${output}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
message("a signed release of ${targets}: every file summed once, the signatures verify, the SBOMs "
        "and the provenance agree with SHA256SUMS; another clone makes the same folder; a failing "
        "target leaves no SHA256SUMS")
