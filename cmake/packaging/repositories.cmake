# The release's signed apt and dnf repositories, for release.cmake, each
# staged in a folder of its own (apt/, rpm/) beside the release's, to be
# published as they are: one package per architecture, that of the first row
# of its Debian architecture in the table of targets (a variant, such as
# clang-libcxx, would be a second size-report of the same architecture, which
# neither apt nor dnf can offer beside the first). Each is made by the tool
# made for it, its indexes dated by the source date, and checked as apt and
# dnf check it before it is put in place.

# Sets `out` to the targets released whose packages the repositories hold.
function(repository_targets out)
  set(held "")
  foreach(target IN LISTS targets)
    size_report_variant_of("${target}" variant_of)
    if(variant_of)
      message(STATUS "left out of the repositories: ${target}, a variant of ${variant_of}")
    else()
      list(APPEND held "${target}")
    endif()
  endforeach()
  set(${out} "${held}" PARENT_SCOPE)
endfunction()

# Copies the packages of `kind` (deb or rpm) of the targets the repositories
# hold into `folder`, setting `out_packages` to their paths and
# `out_architectures` to the table's architectures of that kind for them.
function(copy_held_packages kind folder out_packages out_architectures)
  file(MAKE_DIRECTORY "${folder}")
  set(packages "")
  set(architectures "")
  foreach(target IN LISTS repository_held)
    if(${kind}_of_${target})
      copy_checked("${staged_set}/${${kind}_of_${target}}" "${folder}")
      list(APPEND packages "${folder}/${${kind}_of_${target}}")
      size_report_read_preset("${target}")
      if(kind STREQUAL "deb")
        list(APPEND architectures "${target_debian_arch}")
      else()
        list(APPEND architectures "${target_rpm_arch}")
      endif()
    endif()
  endforeach()
  set(${out_packages} "${packages}" PARENT_SCOPE)
  set(${out_architectures} "${architectures}" PARENT_SCOPE)
endfunction()

# Runs the command given after `log`, logging it there, failing the release
# with `what` and the log where it fails.
function(run_logged log what)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE "${log}" ERROR_FILE "${log}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(READ "${log}" text)
    fail("${what}:\n${text}")
  endif()
endfunction()

# build/dist/apt: suite stable, component main, the .debs in pool/, an index
# per architecture, Release and its signatures; and the key as a keyring for
# signed-by.
function(make_apt_repository)
  set(apt "${staging}/apt")
  set(pool "pool/main/s/size-report")
  copy_held_packages(deb "${apt}/${pool}" debs architectures)
  if(NOT debs)
    message(STATUS "no apt repository: no .deb is released")
    file(REMOVE_RECURSE "${apt}")
    return()
  endif()
  list(SORT architectures)
  foreach(architecture IN LISTS architectures)
    set(index "dists/stable/main/binary-${architecture}")
    file(MAKE_DIRECTORY "${apt}/${index}")
    execute_process(COMMAND "${apt_ftparchive}" --arch "${architecture}" packages pool
                    WORKING_DIRECTORY "${apt}" OUTPUT_FILE "${apt}/${index}/Packages"
                    ERROR_VARIABLE errors RESULT_VARIABLE result)
    if(result EQUAL 0)
      execute_process(COMMAND "${gzip}" -9 --no-name --keep "${apt}/${index}/Packages"
                      ERROR_VARIABLE errors RESULT_VARIABLE result)
    endif()
    if(NOT result EQUAL 0)
      fail("the apt index of ${architecture} could not be written: ${errors}")
    endif()
  endforeach()
  # Written outside the suite's folder, which apt-ftparchive lists.
  list(JOIN architectures " " architecture_list)
  string(TIMESTAMP release_date "%a, %d %b %Y %H:%M:%S UTC" UTC)
  set(field "APT::FTPArchive::Release")
  execute_process(COMMAND "${apt_ftparchive}" -o "${field}::Origin=size-report"
                          -o "${field}::Label=size-report" -o "${field}::Suite=stable"
                          -o "${field}::Codename=stable" -o "${field}::Components=main"
                          -o "${field}::Architectures=${architecture_list}"
                          -o "${field}::Date=${release_date}"
                          -o "${field}::Description=size-report ${version}" release dists/stable
                  WORKING_DIRECTORY "${apt}" OUTPUT_FILE "${staging}/Release"
                  ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    fail("the apt repository's Release could not be written: ${errors}")
  endif()
  file(RENAME "${staging}/Release" "${apt}/dists/stable/Release")
  sign_checked("${apt}/dists/stable/Release" "${apt}/dists/stable/InRelease" CLEARSIGN)
  sign_checked("${apt}/dists/stable/Release" "${apt}/dists/stable/Release.gpg")
  copy_checked("${staging}/key.gpg" "${apt}")
  file(RENAME "${apt}/key.gpg" "${apt}/size-report-archive-keyring.gpg")
  message(STATUS "the apt repository holds ${architecture_list}")
endfunction()

# build/dist/rpm: the .rpms, each signed, repodata/ with repomd.xml.asc, the
# key, and a size-report.repo for /etc/yum.repos.d that checks both.
function(make_dnf_repository)
  set(rpm "${staging}/rpm")
  copy_held_packages(rpm "${rpm}" signed held)
  if(NOT signed)
    message(STATUS "no dnf repository: no .rpm is released")
    file(REMOVE_RECURSE "${rpm}")
    return()
  endif()
  set(log "${logs}/rpm.log")
  execute_process(COMMAND "${gpg}" --batch --armor --export --output "${rpm}/RPM-GPG-KEY-size-report"
                          "${key}"
                  COMMAND_ERROR_IS_FATAL ANY)
  # rpm's own default for gpg is gpg2, which Debian does not have.
  run_logged("${log}" "rpmsign could not sign the .rpms with the key \"${key}\""
             "${rpmsign}" --addsign --define "__gpg ${gpg}" --define "_gpg_name ${key}" ${signed})
  # Checked against the key alone, in an rpm database of its own.
  run_logged("${log}" "rpmkeys could not take the release key"
             "${rpmkeys}" --dbpath "${staging}/rpmdb" --import "${rpm}/RPM-GPG-KEY-size-report")
  foreach(package IN LISTS signed)
    execute_process(COMMAND "${rpmkeys}" --dbpath "${staging}/rpmdb" --checksig "${package}"
                    OUTPUT_VARIABLE checked ERROR_VARIABLE checked RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT checked MATCHES ": digests signatures OK\n$")
      fail("the signed ${package} does not pass rpmkeys --checksig: ${checked}")
    endif()
  endforeach()
  run_logged("${log}" "createrepo_c could not write the dnf repository's metadata"
             "${createrepo_c}" --quiet --no-database --revision "${epoch}"
             --set-timestamp-to-revision "${rpm}")
  sign_checked("${rpm}/repodata/repomd.xml" "${rpm}/repodata/repomd.xml.asc")
  write_checked("${rpm}/size-report.repo" "[size-report]
name=size-report
baseurl=${homepage}/rpm/
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=${homepage}/rpm/RPM-GPG-KEY-size-report
")
  list(JOIN held " " held)
  message(STATUS "the dnf repository holds ${held}")
endfunction()
