# The release's OCI image archive, for release.cmake: one image index with an
# image per Linux target released that has an OCI platform (the table's
# image-platform column) and is not a variant of another, each from scratch
# with nothing but the static program, as its entrypoint, and its copyright
# file, so that `podman run --platform linux/s390x` answers for s390x with no
# toolchain. buildah builds each image in a storage of its own in the
# staging folder (rootless where not run as root) and commits it to an OCI
# layout, images/ (not to that storage, whose layers it applies in a way a
# chroot does not allow), then writes their index, with the images, as the
# OCI layout layout/; every date in them is the source date.
#
# The archive is that layout put in a tar by GNU tar, not by buildah's
# oci-archive: transport, which dates the members by the clock (buildah
# 1.28, skopeo 1.9; no version yet takes a date for them), so that two
# clones give the same bytes.

# Runs buildah, in the release's own storage, with the arguments given, in
# the image's folder (so that a transport's path is a relative one, which
# no ':' in the release's path can break), failing the release with its
# messages where it fails.
function(run_buildah)
  file(MAKE_DIRECTORY "${staging}/image")
  execute_process(COMMAND "${buildah}" --root "${staging}/image/storage"
                          --runroot "${staging}/image/run" --storage-driver vfs ${ARGN}
                  WORKING_DIRECTORY "${staging}/image"
                  OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(GET ARGN 0 command)
    fail("buildah ${command} failed, so there is no image:\n${errors}")
  endif()
  set(buildah_output "${output}" PARENT_SCOPE)
endfunction()

# Removes the image's storage, where there is one: as buildah's user
# namespace's root, since a rootless buildah leaves folders there that only
# it may remove.
function(remove_image_storage)
  if(buildah AND EXISTS "${staging}/image")
    execute_process(COMMAND "${buildah}" unshare rm -rf "${staging}/image" OUTPUT_QUIET ERROR_QUIET)
  endif()
endfunction()

# Writes `${staged_set}/${dist_name}.oci.tar`, or says why there is none.
function(make_image)
  set(work "${staging}/image")
  set(images "")
  foreach(target IN LISTS targets)
    size_report_read_preset("${target}")
    size_report_variant_of("${target}" variant_of)
    if(NOT target_kind MATCHES "^(host|linux)$")
      continue()
    elseif(variant_of)
      message(STATUS "left out of the image: ${target}, a variant of ${variant_of}")
      continue()
    elseif(target_image_platform STREQUAL "-")
      message(STATUS "left out of the image: ${target}, which has no OCI platform")
      continue()
    elseif(NOT static_of_${target})
      message(STATUS "left out of the image: ${target}, whose program is linked dynamically "
                     "(an image from scratch holds no libraries)")
      continue()
    endif()
    string(REPLACE "/" ";" platform "${target_image_platform}")
    set(variant "")
    list(POP_FRONT platform os architecture variant)
    set(variant_option "")
    if(variant)
      set(variant_option --variant "${variant}")
    endif()

    # What the release's archive of the target installs, as released.
    set(unpacked "${work}/${target}")
    file(MAKE_DIRECTORY "${unpacked}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${staged_set}/${archive_of_${target}}"
                    WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    file(GLOB top LIST_DIRECTORIES true "${unpacked}/*")
    if(NOT result EQUAL 0 OR NOT EXISTS "${top}/bin/size-report")
      fail("${target}: its archive ${archive_of_${target}} could not be unpacked, or holds no program")
    endif()

    run_buildah(from --quiet --os "${os}" --arch "${architecture}" ${variant_option} scratch)
    set(container "${buildah_output}")
    run_buildah(copy --quiet --chown 0:0 "${container}" "${top}/bin/size-report" /usr/bin/size-report)
    run_buildah(copy --quiet --chown 0:0 "${container}" "${top}/share/doc/size-report/copyright"
                /usr/share/doc/size-report/copyright)
    run_buildah(config --entrypoint "[\"/usr/bin/size-report\"]"
                --created-by "cmake -P cmake/packaging/release.cmake"
                --label "org.opencontainers.image.title=size-report"
                --label "org.opencontainers.image.version=${version}"
                --label "org.opencontainers.image.revision=${commit}"
                --label "org.opencontainers.image.source=${homepage}/"
                --label "org.opencontainers.image.url=${homepage}/"
                --label "org.opencontainers.image.licenses=${concluded_of_${target}}"
                "${container}")
    set(image "oci:images:size-report-${target}")
    run_buildah(commit --quiet --rm --identity-label=false --timestamp "${epoch}" "${container}" "${image}")
    list(APPEND images "${image}")
    message(STATUS "the image holds ${target} as ${target_image_platform}")
  endforeach()
  if(NOT images)
    message(STATUS "no image: no Linux target with an OCI platform is released")
    return()
  endif()

  run_buildah(manifest create size-report)
  foreach(image IN LISTS images)
    run_buildah(manifest add size-report "${image}")
  endforeach()
  run_buildah(manifest push --quiet --all --format oci size-report "oci:layout:size-report:${version}")
  # The layout's own files first, then the blobs by name; every member
  # root's, dated by the source date, with the same rights whatever the
  # umask.
  execute_process(COMMAND "${tar}" --create --file "${staged_set}/${dist_name}.oci.tar" --format=ustar
                          --sort=name "--mtime=@${epoch}" --owner=0 --group=0 --numeric-owner
                          --mode=u=rwX,go=rX --directory "${work}/layout" oci-layout index.json blobs
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    fail("the image archive could not be written: ${errors}")
  endif()
  # The storage takes more room than the rest of the staged set.
  remove_image_storage()
  remove_or_fail("${work}")
endfunction()
