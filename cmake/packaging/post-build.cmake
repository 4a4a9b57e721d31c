# Run by cpack (3.19 or later) on each package it has made, before the
# checksums: what CPack leaves to the file system and the builder, as of
# 3.25 and still in 4.3 (the newest tried), written anew.
# - .tar.gz: members in directory order and owned by the builder (4.3 makes
#   them root's, CMP0206, but keeps the order): written again sorted by
#   name, owned by root, dated by the source date, gzip storing no name or
#   time.
# - .deb: CPack sorts data.tar, makes it root's and dates it, but sums
#   Installed-Size from the folders' sizes on disk and writes control.tar
#   with the umask's rights: Installed-Size is counted again from the files'
#   sizes, control.tar written again as a .tar.gz is, and the ar file in ar's
#   deterministic mode.
# - .zip: members in directory order, with extra fields that hold the
#   builder's user and group: packed again sorted, without them.
# Where a tool for that is missing the packages are left as CPack made them,
# which this says.

find_program(SIZE_REPORT_TAR NAMES tar gtar)
find_program(SIZE_REPORT_GZIP gzip)
find_program(SIZE_REPORT_ZIP zip)
find_program(SIZE_REPORT_UNZIP unzip)
find_program(SIZE_REPORT_TOUCH touch)
set(gnu_tar OFF)
if(SIZE_REPORT_TAR)
  execute_process(COMMAND "${SIZE_REPORT_TAR}" --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(gnu_tar ON)
  endif()
endif()
if(NOT gnu_tar OR NOT SIZE_REPORT_GZIP OR NOT CPACK_SIZE_REPORT_AR)
  message(STATUS "cpack: no GNU tar, gzip or ar here: the packages follow this file system and user")
  return()
endif()

# Runs execute_process with the arguments given, for the package being
# written again (`package`); where any command of it fails, the package goes
# with its work folder, so that no checksum is made for a bad one, and cpack
# fails.
function(run_for package)
  execute_process(${ARGN} RESULTS_VARIABLE results ERROR_VARIABLE errors)
  if(NOT results MATCHES "^0(;0)*$")
    file(REMOVE "${package}")
    file(REMOVE_RECURSE "${package}.repack")
    message(FATAL_ERROR "cpack: could not write ${package} (status ${results}): ${errors}")
  endif()
endfunction()

# Writes `members` of `folder` (named relative to it, with all they hold)
# to the gzip-compressed tar file `archive`, for `package`.
function(write_tar_gz package folder archive)
  run_for("${package}"
    COMMAND "${SIZE_REPORT_TAR}" --create --format=gnu --sort=name --owner=0 --group=0
            --numeric-owner "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --directory "${folder}" ${ARGN}
    COMMAND "${SIZE_REPORT_GZIP}" -9n
    OUTPUT_FILE "${archive}")
endfunction()

# Unpacks `archive` (of `package`) into `folder` with the rights a package's
# files have (a .tar.gz's top folder, and the "./" of a .deb's archives, come
# from CPack with the umask's).
include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
function(unpack package archive folder)
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  if(archive MATCHES "\\.zip$")
    run_for("${package}" COMMAND "${SIZE_REPORT_UNZIP}" -q "${archive}" WORKING_DIRECTORY "${folder}")
  else()
    run_for("${package}" COMMAND "${SIZE_REPORT_TAR}" --extract --file "${archive}"
            WORKING_DIRECTORY "${folder}")
  endif()
  size_report_set_package_rights("${folder}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${package}.repack")
  file(REMOVE_RECURSE "${work}")
  if(package MATCHES "\\.tar\\.gz$")
    unpack("${package}" "${package}" "${work}/files")
    size_report_glob_escape("${work}/files" files)
    file(GLOB top RELATIVE "${work}/files" LIST_DIRECTORIES true "${files}/*")
    write_tar_gz("${package}" "${work}/files" "${package}" ${top})
  elseif(package MATCHES "\\.zip$")
    # Without the extra fields that hold the builder's user and group; the
    # times are the source date's in UTC (project-config.cmake).
    set(missing "")
    foreach(tool IN ITEMS ZIP UNZIP TOUCH)
      if(NOT SIZE_REPORT_${tool})
        string(TOLOWER "${tool}" tool)
        list(APPEND missing "${tool}")
      endif()
    endforeach()
    if(missing)
      list(JOIN missing ", " missing)
      message(STATUS "cpack: no ${missing} here: the .zip records this builder's user "
                     "(on Debian: apt-get install zip unzip coreutils)")
      continue()
    endif()
    unpack("${package}" "${package}" "${work}/files")
    size_report_glob_escape("${work}/files" files)
    file(GLOB_RECURSE members RELATIVE "${work}/files" LIST_DIRECTORIES true "${files}/*")
    list(SORT members)
    string(REPLACE ";" "\n" member_list "${members}")
    file(WRITE "${work}/members.txt" "${member_list}\n")
    # Folders that the .zip holds no entry for are made at unpacking time.
    run_for("${package}" COMMAND "${SIZE_REPORT_TOUCH}" -d "@$ENV{SOURCE_DATE_EPOCH}" ${members}
            WORKING_DIRECTORY "${work}/files")
    file(REMOVE "${package}")
    run_for("${package}" COMMAND "${SIZE_REPORT_ZIP}" -q -X -9 "${package}" -@
            INPUT_FILE "${work}/members.txt" WORKING_DIRECTORY "${work}/files")
  elseif(package MATCHES "\\.deb$")
    file(MAKE_DIRECTORY "${work}/members")
    run_for("${package}" COMMAND "${CPACK_SIZE_REPORT_AR}" x "${package}"
            WORKING_DIRECTORY "${work}/members")
    size_report_glob_escape("${work}/members" members_folder)
    foreach(part control data)
      file(GLOB ${part}_member "${members_folder}/${part}.tar*")
      unpack("${package}" "${${part}_member}" "${work}/${part}")
    endforeach()
    # dpkg's estimate: a KiB or part of one for each file, one for each folder.
    size_report_files_under("${work}/data" entries)
    set(kib 0)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY "${entry}")
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE "${entry}" bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
      endif()
    endforeach()
    file(READ "${work}/control/control" control)
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
    file(WRITE "${work}/control/control" "${control}")
    # data.tar stays as CPack made it: sorted, root's, dated, and with the
    # rights pre-build.cmake gave the staged files.
    file(REMOVE "${control_member}")
    write_tar_gz("${package}" "${work}/control" "${work}/members/control.tar.gz" .)
    get_filename_component(data_name "${data_member}" NAME)
    file(REMOVE "${package}")
    run_for("${package}"
      COMMAND "${CPACK_SIZE_REPORT_AR}" rcD "${package}" debian-binary control.tar.gz "${data_name}"
      WORKING_DIRECTORY "${work}/members")
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
