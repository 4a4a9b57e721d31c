# Run by cpack (3.19 or later) on each package it has made, before the
# checksums. CPack's archives follow the file system: members in directory
# order, owned by the builder, and a .deb's Installed-Size summed from
# folder sizes on disk. Each .tar.gz, and each of a .deb's archives, is
# written anew from its files: members sorted by name, owned by root, dated
# by the source date, gzip storing no name or time; the .deb itself with GNU
# ar's deterministic mode, and its Installed-Size from the files' sizes
# alone. Where GNU tar or gzip is missing the packages are left as CPack
# made them, which this says.

find_program(SIZE_REPORT_TAR NAMES tar gtar)
find_program(SIZE_REPORT_GZIP gzip)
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

# Writes `members` of `folder` (named relative to it, with all they hold)
# to the gzip-compressed tar file `archive`.
function(write_tar_gz folder archive)
  # The folder itself is the "./" member of a .deb's archives, and a .tar.gz's
  # top folder comes from CPack with the umask's rights.
  set(folders "${folder}")
  foreach(member IN LISTS ARGN)
    if(IS_DIRECTORY "${folder}/${member}")
      list(APPEND folders "${folder}/${member}")
    endif()
  endforeach()
  file(CHMOD ${folders} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  execute_process(
    COMMAND "${SIZE_REPORT_TAR}" --create --format=gnu --sort=name --owner=0 --group=0
            --numeric-owner "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --directory "${folder}" ${ARGN}
    COMMAND "${SIZE_REPORT_GZIP}" -9n
    OUTPUT_FILE "${archive}"
    RESULT_VARIABLE results
  )
  if(NOT results MATCHES "^0(;0)*$")
    message(FATAL_ERROR "cpack: could not write ${archive} (${results})")
  endif()
endfunction()

function(unpack archive folder)
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  execute_process(COMMAND "${SIZE_REPORT_TAR}" --extract --same-permissions --file "${archive}"
                  WORKING_DIRECTORY "${folder}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${package}.repack")
  file(REMOVE_RECURSE "${work}")
  if(package MATCHES "\\.tar\\.gz$")
    unpack("${package}" "${work}/files")
    file(GLOB top RELATIVE "${work}/files" LIST_DIRECTORIES true "${work}/files/*")
    write_tar_gz("${work}/files" "${package}" ${top})
  elseif(package MATCHES "\\.deb$")
    file(MAKE_DIRECTORY "${work}/members")
    execute_process(COMMAND "${CPACK_SIZE_REPORT_AR}" x "${package}"
                    WORKING_DIRECTORY "${work}/members" COMMAND_ERROR_IS_FATAL ANY)
    foreach(part control data)
      file(GLOB member "${work}/members/${part}.tar*")
      unpack("${member}" "${work}/${part}")
      file(REMOVE "${member}")
    endforeach()
    # dpkg's estimate: a KiB or part of one for each file, one for each folder.
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${work}/data/*")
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
    foreach(part control data)
      write_tar_gz("${work}/${part}" "${work}/members/${part}.tar.gz" .)
    endforeach()
    file(REMOVE "${package}")
    execute_process(
      COMMAND "${CPACK_SIZE_REPORT_AR}" rcD "${package}" debian-binary control.tar.gz data.tar.gz
      WORKING_DIRECTORY "${work}/members"
      COMMAND_ERROR_IS_FATAL ANY
    )
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
