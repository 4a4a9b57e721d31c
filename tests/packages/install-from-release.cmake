# Installs size-report from what the release command makes, as users do,
# from releases of this machine, aarch64, s390x and armhf (and clang-libcxx,
# a variant the repositories and the image leave out) made in two clones,
# each signed with a throwaway key of its own, and fails unless:
# - the two give the same image archive and the same unsigned Release and
#   indexes;
# - apt-get, in a pristine Debian 12 root with only this repository and its
#   keyring, installs a program that prints the report, has a candidate for
#   every architecture released, downloads the s390x package byte for byte
#   as released; and refuses an index changed after signing, a Release
#   changed after signing and the repository under the other key;
# - dnf installs into an empty root with the released .repo's checks, and
#   refuses the repository under the other key;
# - the image archive holds one image per platform, each holding nothing but
#   the program (no shell) and its copyright file, under 3 MB, whose program
#   prints its target's report (under the target's emulator), and podman
#   runs this machine's.
# Needs root (a root of its own for apt, an rpm root for dnf); skips without
# it, or without a tool, saying so. Where podman cannot store an image or
# start a container at all (in a chroot), or no Debian root can be made from
# the mirror, the rest is checked and the check skips, saying which part.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/targets/table.cmake")
tracked_files_or_skip()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  skip_check("installing into a Debian root of its own and an empty rpm root needs root")
endif()
tools_or_skip(gnupg gpg gpgconf mktemp)
tools_or_skip("buildah tar" buildah tar)
tools_or_skip(apt-utils apt-ftparchive)
tools_or_skip(createrepo-c createrepo_c)
tools_or_skip(rpm rpmsign rpmkeys)
tools_or_skip(dnf dnf)
tools_or_skip(debootstrap debootstrap)
tools_or_skip(podman podman)
tools_or_skip(coreutils chroot)
tools_or_skip(gzip gzip)
set(targets release aarch64-linux-gnu s390x-linux-gnu arm-linux-gnueabihf clang-libcxx)
foreach(target IN LISTS targets)
  if(NOT target STREQUAL "release")
    size_report_load_toolchain("${SOURCE_DIR}" "${target}")
    if(NOT target_compiler)
      list(JOIN target_packages " " packages)
      skip_check("no ${CMAKE_CXX_COMPILER} here for ${target} (on Debian, apt-get install ${packages})")
    endif()
  endif()
endforeach()
file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" project_version REGEX "^  VERSION ")
string(REGEX REPLACE "^  VERSION " "" project_version "${project_version}")
set(dist_name "size-report-${project_version}")
file(REMOVE_RECURSE "${WORK_DIR}")
set(problems "")

# Two throwaway keys.
throwaway_gnupg()
throwaway_key("size-report test <test@example.org>" release_key)
throwaway_key("someone else <else@example.org>" other_key)

# The release, in two clones, each with its own key.
set(clones first second)
set(keys "${release_key}" "${other_key}")
foreach(clone key IN ZIP_LISTS clones keys)
  clone_working_tree("${WORK_DIR}/${clone}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DSIZE_REPORT_RELEASE_TARGETS=${targets}"
                          "-DSIZE_REPORT_SIGNING_KEY=${key}" -P cmake/packaging/release.cmake
                  WORKING_DIRECTORY "${WORK_DIR}/${clone}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    end_gnupg()
    message(FATAL_ERROR "the release in the ${clone} clone failed:\n${output}")
  endif()
  set(${clone} "${WORK_DIR}/${clone}/build/dist")
endforeach()
end_gnupg()
message("both releases made, the first signed with ${release_key}, the second with ${other_key}")
set(released "${first}/${dist_name}")
set(archive "${released}/${dist_name}.oci.tar")

# What a user gets the same from any clone.
file(GLOB_RECURSE indexes RELATIVE "${first}" "${first}/apt/dists/*/Packages*")
set(alike "${dist_name}/${dist_name}.oci.tar" apt/dists/stable/Release ${indexes})
foreach(file IN LISTS alike)
  file(SHA256 "${first}/${file}" first_sum)
  if(EXISTS "${second}/${file}")
    file(SHA256 "${second}/${file}" second_sum)
  endif()
  if(NOT first_sum STREQUAL second_sum)
    list(APPEND problems "the two clones give different ${file}")
  endif()
endforeach()
if(NOT indexes)
  list(APPEND problems "the apt repository has no index")
endif()

# The report each target should print, by its image platform.
set(expected_platforms "")
set(expected_debian "")
foreach(target IN LISTS targets)
  size_report_read_preset("${target}")
  size_report_variant_of("${target}" variant_of)
  if(NOT variant_of)
    list(APPEND expected_platforms "${target_image_platform}")
    list(APPEND expected_debian "${target_debian_arch}")
    set(target_of_${target_image_platform} "${target}")
    expected_report("${target_sizes}" report_of_${target})
  endif()
endforeach()

# ---- The image ----

# Read as the layout it is: index.json, an index of an image per platform,
# each a manifest, a config and layers.
set(layout "${WORK_DIR}/layout")
file(MAKE_DIRECTORY "${layout}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${archive}" WORKING_DIRECTORY "${layout}"
                COMMAND_ERROR_IS_FATAL ANY)
function(read_blob descriptor out)
  string(JSON digest GET "${descriptor}" digest)
  string(REPLACE ":" "/" digest "${digest}")
  file(READ "${layout}/blobs/${digest}" blob)
  set(${out} "${blob}" PARENT_SCOPE)
endfunction()
file(READ "${layout}/index.json" top)
string(JSON top_count LENGTH "${top}" manifests)
string(JSON index_descriptor GET "${top}" manifests 0)
string(JSON index_type GET "${index_descriptor}" mediaType)
if(NOT top_count EQUAL 1 OR NOT index_type STREQUAL "application/vnd.oci.image.index.v1+json")
  list(APPEND problems "the image archive's index.json does not hold one image index: ${top}")
endif()
read_blob("${index_descriptor}" index)
string(JSON image_count LENGTH "${index}" manifests)
math(EXPR last "${image_count} - 1")
set(platforms "")
set(commit_label "")
execute_process(COMMAND "${git}" rev-parse HEAD WORKING_DIRECTORY "${WORK_DIR}/first"
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
set(image_files usr/ usr/bin/ usr/bin/size-report usr/share/ usr/share/doc/ usr/share/doc/size-report/
                usr/share/doc/size-report/copyright)
foreach(image_index RANGE ${last})
  string(JSON descriptor GET "${index}" manifests ${image_index})
  string(JSON os GET "${descriptor}" platform os)
  string(JSON architecture GET "${descriptor}" platform architecture)
  string(JSON variant ERROR_VARIABLE no_variant GET "${descriptor}" platform variant)
  set(platform "${os}/${architecture}")
  if(NOT no_variant)
    string(APPEND platform "/${variant}")
  endif()
  list(APPEND platforms "${platform}")
  set(target "${target_of_${platform}}")
  if(NOT target)
    list(APPEND problems "the image archive holds an image for ${platform}, which was not released")
    continue()
  endif()
  read_blob("${descriptor}" manifest)
  string(JSON config_descriptor GET "${manifest}" config)
  read_blob("${config_descriptor}" config)
  string(JSON size GET "${config_descriptor}" size)
  string(JSON entrypoint GET "${config}" config Entrypoint)
  string(JSON labels GET "${config}" config Labels)
  string(JSON version_label GET "${labels}" org.opencontainers.image.version)
  string(JSON revision_label GET "${labels}" org.opencontainers.image.revision)
  string(JSON licence_label GET "${labels}" org.opencontainers.image.licenses)
  string(JSON source_label GET "${labels}" org.opencontainers.image.source)
  string(REGEX REPLACE "[ \n]" "" entrypoint "${entrypoint}")
  if(NOT entrypoint STREQUAL "[\"/usr/bin/size-report\"]" OR NOT version_label STREQUAL project_version
     OR NOT revision_label STREQUAL commit OR NOT licence_label MATCHES "^MIT AND LicenseRef-Debian-"
     OR NOT source_label MATCHES "^https://")
    list(APPEND problems "${platform}'s image has the entrypoint ${entrypoint} and the labels ${labels}")
  endif()
  string(JSON layer_count LENGTH "${manifest}" layers)
  math(EXPR layer_last "${layer_count} - 1")
  set(files "")
  set(unpacked "${WORK_DIR}/image-${target}")
  file(MAKE_DIRECTORY "${unpacked}")
  foreach(layer_index RANGE ${layer_last})
    string(JSON layer GET "${manifest}" layers ${layer_index})
    string(JSON layer_size GET "${layer}" size)
    math(EXPR size "${size} + ${layer_size}")
    string(JSON digest GET "${layer}" digest)
    string(REPLACE ":" "/" digest "${digest}")
    execute_process(COMMAND "${tar}" --list --file "${layout}/blobs/${digest}" OUTPUT_VARIABLE listed
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${tar}" --extract --file "${layout}/blobs/${digest}"
                    WORKING_DIRECTORY "${unpacked}" COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[^\n]+" listed "${listed}")
    list(APPEND files ${listed})
  endforeach()
  list(SORT files)
  if(NOT files STREQUAL image_files)
    list(APPEND problems "${platform}'s image holds [${files}], not [${image_files}]")
  endif()
  if(size GREATER_EQUAL 3000000)
    list(APPEND problems "${platform}'s image takes ${size} bytes, not under 3 MB")
  endif()
  # Its program, as this target's tests run it.
  size_report_load_toolchain("${SOURCE_DIR}" "${target}")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${unpacked}/usr/bin/size-report"
                  OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT report STREQUAL report_of_${target})
    list(APPEND problems "${platform}'s program, under [${CMAKE_CROSSCOMPILING_EMULATOR}], exits with "
                         "${result} and prints:\n${report}${errors}")
  endif()
endforeach()
list(SORT platforms)
list(SORT expected_platforms)
if(NOT platforms STREQUAL expected_platforms)
  list(APPEND problems "the image archive holds [${platforms}], not [${expected_platforms}]")
endif()
message("the image archive holds [${platforms}]")

# podman, with limits left to the runtime (crun cannot set them in every
# sandbox) and storage of its own, in a short folder (podman takes a run
# folder of 50 characters at most).
set(ENV{CONTAINERS_CONF} "${WORK_DIR}/containers.conf")
file(WRITE "$ENV{CONTAINERS_CONF}" "[containers]\ndefault_ulimits = []\n[engine]\nruntime = \"runc\"\n")
execute_process(COMMAND "${mktemp}" -d "/tmp/size-report-podman.XXXXXX"
                OUTPUT_VARIABLE podman_home OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(podman_options --root "${podman_home}/storage" --runroot "${podman_home}/run" --storage-driver vfs)
# Whether podman can store an image and start a container here at all (in
# a chroot it can do neither): one imported from the released program alone.
set(probe "${WORK_DIR}/podman-probe")
file(MAKE_DIRECTORY "${probe}")
file(GLOB host_archive "${released}/${dist_name}-linux-*.tar.gz")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${host_archive}" WORKING_DIRECTORY "${probe}"
                COMMAND_ERROR_IS_FATAL ANY)
file(GLOB probe_program "${probe}/*/bin/size-report")
get_filename_component(probe_bin "${probe_program}" DIRECTORY)
execute_process(COMMAND "${tar}" --create --file "${probe}/probe.tar" --directory "${probe_bin}" size-report
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${podman}" ${podman_options} import --quiet
                        "--change=ENTRYPOINT [\"/size-report\"]" "${probe}/probe.tar" localhost/probe
                OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
if(result EQUAL 0)
  execute_process(COMMAND "${podman}" ${podman_options} run --rm --network none localhost/probe
                  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
endif()
set(skipped "")
if(NOT result EQUAL 0)
  list(APPEND skipped "podman cannot store an image or start a container here: ${errors}")
else()
  execute_process(COMMAND "${podman}" ${podman_options} load --quiet --input "${archive}"
                  OUTPUT_VARIABLE loaded ERROR_VARIABLE loaded RESULT_VARIABLE result)
  execute_process(COMMAND "${podman}" ${podman_options} run --rm --network none --platform linux/amd64
                          "localhost/size-report:${project_version}"
                  OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE run_result)
  if(NOT result EQUAL 0 OR NOT run_result EQUAL 0 OR NOT report STREQUAL report_of_release)
    list(APPEND problems "podman loads the image archive (${loaded}) and runs linux/amd64, which "
                         "exits with ${run_result} and prints:\n${report}${errors}")
  else()
    message("podman runs the linux/amd64 image, which prints the report")
  endif()
endif()
execute_process(COMMAND "${podman}" ${podman_options} system reset --force OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE "${podman_home}")

# ---- apt, in a pristine Debian 12 of its own ----

# Made once from the mirror and kept, as a tar, beside this check's folder;
# each run starts from it afresh.
get_filename_component(pristine "${WORK_DIR}/../debian12-minbase.tar" ABSOLUTE)
set(root "${WORK_DIR}/debian12")
if(NOT EXISTS "${pristine}")
  execute_process(COMMAND "${debootstrap}" --variant=minbase bookworm "${root}"
                  OUTPUT_FILE "${WORK_DIR}/debootstrap.log" ERROR_FILE "${WORK_DIR}/debootstrap.log"
                  RESULT_VARIABLE result)
  if(result EQUAL 0)
    execute_process(COMMAND "${tar}" --create --file "${pristine}.part" --directory "${root}" .
                    COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME "${pristine}.part" "${pristine}")
    file(REMOVE_RECURSE "${root}")
  endif()
endif()
if(NOT EXISTS "${pristine}")
  file(READ "${WORK_DIR}/debootstrap.log" log)
  list(APPEND skipped "no Debian 12 root could be made from the mirror:\n${log}")
else()
  file(MAKE_DIRECTORY "${root}")
  execute_process(COMMAND "${tar}" --extract --file "${pristine}" --directory "${root}"
                  COMMAND_ERROR_IS_FATAL ANY)
  # Only this repository, as its README's lines add it.
  file(REMOVE "${root}/etc/apt/sources.list")
  file(GLOB debian_sources "${root}/etc/apt/sources.list.d/*")
  if(debian_sources)
    file(REMOVE ${debian_sources})
  endif()
  foreach(name IN ITEMS apt apt-changed-index apt-changed-release apt-other-key)
    set(repository "${second}/apt")
    if(name MATCHES "^apt(-changed-.*)?$")
      set(repository "${first}/apt")
    endif()
    file(COPY "${repository}/" DESTINATION "${root}/srv/${name}")
  endforeach()
  # Changed after signing: an index (with the Release that lists it as it
  # was), and the signed Release itself.
  set(changed_index "${root}/srv/apt-changed-index/dists/stable/main/binary-amd64/Packages")
  file(READ "${changed_index}" text)
  string(REPLACE "Version: ${project_version}" "Version: ${project_version}.1" text "${text}")
  file(WRITE "${changed_index}" "${text}")
  file(REMOVE "${changed_index}.gz")
  execute_process(COMMAND "${gzip}" -9 --no-name --keep "${changed_index}" COMMAND_ERROR_IS_FATAL ANY)
  set(changed_release "${root}/srv/apt-changed-release/dists/stable/InRelease")
  file(READ "${changed_release}" text)
  string(REPLACE "Suite: stable" "Suite: unstable" text "${text}")
  file(WRITE "${changed_release}" "${text}")
  file(COPY "${first}/apt/size-report-archive-keyring.gpg" DESTINATION "${root}/usr/share/keyrings")

  # Runs `script` in the root, setting `result` and `output`.
  function(in_root script)
    execute_process(COMMAND "${chroot}" "${root}" /bin/sh -c "${script}"
                    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    set(result "${result}" PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
  endfunction()
  # Points apt at the repository in /srv/`name` alone, with the release
  # key, and updates, setting `result` and `output`.
  function(update_from name)
    file(WRITE "${root}/etc/apt/sources.list.d/size-report.sources"
         "Types: deb\nURIs: file:/srv/${name}\nSuites: stable\nComponents: main\n"
         "Signed-By: /usr/share/keyrings/size-report-archive-keyring.gpg\n")
    in_root("rm -rf /var/lib/apt/lists/* && apt-get update")
    set(result "${result}" PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
  endfunction()

  # Each refused, for its reason: case, then what apt says.
  set(refusals
    "apt-changed-index|Hash Sum mismatch|File has unexpected size"
    "apt-changed-release|BADSIG|not signed|invalid"
    "apt-other-key|NO_PUBKEY|not signed")
  foreach(refusal IN LISTS refusals)
    string(REGEX MATCH "^([^|]+)\\|(.*)$" matched "${refusal}")
    set(name "${CMAKE_MATCH_1}")
    set(reason "${CMAKE_MATCH_2}")
    update_from("${name}")
    if(result EQUAL 0 OR NOT output MATCHES "${reason}")
      list(APPEND problems "apt-get update from ${name} exits with ${result}, not refusing it for "
                           "${reason}:\n${output}")
    else()
      message("apt refuses ${name}")
    endif()
  endforeach()

  # Every released architecture, for multiarch users.
  list(REMOVE_ITEM expected_debian amd64)
  set(add_architectures "")
  foreach(architecture IN LISTS expected_debian)
    string(APPEND add_architectures "dpkg --add-architecture ${architecture} && ")
  endforeach()
  in_root("${add_architectures} true")
  update_from(apt)
  if(NOT result EQUAL 0)
    list(APPEND problems "apt-get update from the release's repository fails:\n${output}")
  else()
    in_root("DEBIAN_FRONTEND=noninteractive apt-get install --yes size-report && size-report")
    if(NOT result EQUAL 0 OR NOT output MATCHES "\n${report_of_release}$")
      list(APPEND problems "apt-get install size-report, then size-report, exits with ${result}:\n${output}")
    endif()
    foreach(architecture IN ITEMS amd64 ${expected_debian})
      in_root("apt-cache policy size-report:${architecture}")
      if(NOT output MATCHES "Candidate: ${project_version}\n")
        list(APPEND problems "apt has no candidate for size-report:${architecture}:\n${output}")
      endif()
    endforeach()
    in_root("cd /tmp && apt-get download size-report:s390x")
    set(downloaded "${root}/tmp/size-report_${project_version}_s390x.deb")
    set(downloaded_sum "")
    if(EXISTS "${downloaded}")
      file(SHA256 "${downloaded}" downloaded_sum)
    endif()
    file(SHA256 "${released}/size-report_${project_version}_s390x.deb" released_sum)
    if(NOT downloaded_sum STREQUAL released_sum)
      list(APPEND problems "apt-get download size-report:s390x does not give the released package:\n${output}")
    else()
      message("apt installs size-report, offers every architecture released, and downloads s390x's as released")
    endif()
  endif()
  file(REMOVE_RECURSE "${root}")
endif()

# ---- dnf, into an empty root ----

# The released .repo, but for where the repository and its key are here.
function(dnf_install repository out_result out_output)
  file(READ "${first}/rpm/size-report.repo" repo)
  string(REGEX REPLACE "\nbaseurl=[^\n]*" "\nbaseurl=file://${repository}/" repo "${repo}")
  string(REGEX REPLACE "\ngpgkey=[^\n]*" "\ngpgkey=file://${first}/rpm/RPM-GPG-KEY-size-report" repo
         "${repo}")
  file(REMOVE_RECURSE "${WORK_DIR}/dnf")
  file(WRITE "${WORK_DIR}/dnf/repos/size-report.repo" "${repo}")
  execute_process(COMMAND "${dnf}" --assumeyes --installroot "${WORK_DIR}/dnf/root"
                          "--setopt=reposdir=${WORK_DIR}/dnf/repos" "--setopt=cachedir=${WORK_DIR}/dnf/cache"
                          --releasever=12 install size-report
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()
file(READ "${first}/rpm/size-report.repo" repo)
if(NOT repo MATCHES "\ngpgcheck=1\n" OR NOT repo MATCHES "\nrepo_gpgcheck=1\n")
  list(APPEND problems "the released size-report.repo does not check both signatures:\n${repo}")
endif()
dnf_install("${second}/rpm" result output)
if(result EQUAL 0 OR NOT output MATCHES "GPG|signature")
  list(APPEND problems "dnf installs from the repository under another key (${result}):\n${output}")
else()
  message("dnf refuses the repository under another key")
endif()
dnf_install("${first}/rpm" result output)
set(installed "${WORK_DIR}/dnf/root/usr/bin/size-report")
set(report "")
if(result EQUAL 0 AND EXISTS "${installed}")
  execute_process(COMMAND "${installed}" OUTPUT_VARIABLE report)
endif()
if(NOT report STREQUAL report_of_release)
  list(APPEND problems "dnf install size-report exits with ${result}, giving a program that prints "
                       "[${report}]:\n${output}")
else()
  message("dnf installs size-report into an empty root, checking both signatures")
endif()

if(problems)
  list(JOIN problems "\n" problems)
  message(FATAL_ERROR "${problems}")
endif()
if(skipped)
  list(JOIN skipped "\n" skipped)
  skip_check("the rest passes, but ${skipped}")
endif()
