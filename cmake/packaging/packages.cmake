# Run by CPack's External generator once it has staged the files, with the
# rights and times pre-build.cmake gave them: makes the packages with the
# tools made for each, which give the same bytes from every builder, so that
# nothing is written again after it is made.
# - .tar.gz: GNU tar, sorted by name, owned by root, dated by the source
#   date; gzip -9n, which stores no name or time.
# - .zip: zip, the members sorted, without the extra fields that would hold
#   the builder's user and times (-X), dated in UTC.
# - .deb: a package tree laid out as Debian's own builds lay it out
#   (debian/control, debian/changelog, debian/size-report/), whose control
#   file dpkg-gencontrol writes (Installed-Size, the target's architecture,
#   Depends from dpkg-shlibdeps, Built-Using from the linker's map), then
#   dpkg-deb --root-owner-group, which sorts and dates it by
#   SOURCE_DATE_EPOCH; and the lintian overrides that explain to Debian's
#   checker what it would take for faults.
# CPack itself still does in 4.3 neither of the archives' orders, nor any of
# the .deb's sizes and rights (it sums Installed-Size from the folders' sizes
# on disk and writes control.tar with the umask's rights).

include("${CMAKE_CURRENT_LIST_DIR}/files.cmake")
# The tools as the packaging moment finds them on PATH (configuring saw
# them).
foreach(tool IN ITEMS tar gzip zip dpkg-architecture dpkg-gencontrol dpkg-shlibdeps dpkg-deb md5sum)
  string(REPLACE "-" "_" variable "${tool}")
  find_program(${variable} NAMES ${tool})
endforeach()
set(top "${CPACK_TOPLEVEL_DIRECTORY}")
set(name "${CPACK_PACKAGE_FILE_NAME}")

# Runs execute_process with the arguments given; where a command of it
# fails, cpack fails, naming `what`, with the tool's own message.
function(run what)
  execute_process(${ARGN} RESULTS_VARIABLE results ERROR_VARIABLE errors)
  if(NOT results MATCHES "^0(;0)*$")
    message(FATAL_ERROR "cpack: ${what} failed (status ${results}): ${errors}")
  endif()
endfunction()

set(built "")
if(CPACK_SIZE_REPORT_GIT_ARCHIVE)
  # The commit's files as git archive packs them, whatever the builder's
  # umask.
  run("git archive and gzip"
    COMMAND "${CPACK_SIZE_REPORT_GIT}" -c tar.umask=0022 archive --format=tar "--prefix=${name}/" HEAD
    COMMAND "${gzip}" -9n
    WORKING_DIRECTORY "${CPACK_SIZE_REPORT_SOURCE_DIR}" OUTPUT_FILE "${top}/${name}.tar.gz")
  set(CPACK_EXTERNAL_BUILT_PACKAGES "${top}/${name}.tar.gz")
  return()
elseif(CPACK_SIZE_REPORT_ARCHIVE STREQUAL "zip" AND NOT CPACK_SIZE_REPORT_SOURCE_PACKAGE)
  # The members by name, folders too, which zip reads from its input.
  size_report_glob_escape("${top}/${name}" staged_pattern)
  file(GLOB_RECURSE staged RELATIVE "${top}" LIST_DIRECTORIES true "${staged_pattern}/*")
  list(APPEND staged "${name}")
  list(SORT staged)
  string(REPLACE ";" "\n" member_list "${staged}")
  file(WRITE "${top}/members.txt" "${member_list}\n")
  file(REMOVE "${top}/${name}.zip")
  run("zip" COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0
                    "${zip}" -q -X -9 "${top}/${name}.zip" -@
      INPUT_FILE "${top}/members.txt" WORKING_DIRECTORY "${top}")
  list(APPEND built "${top}/${name}.zip")
else()
  run("tar and gzip"
    COMMAND "${tar}" --create --format=gnu --sort=name --owner=0 --group=0
            --numeric-owner "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --directory "${top}" "${name}"
    COMMAND "${gzip}" -9n
    OUTPUT_FILE "${top}/${name}.tar.gz")
  list(APPEND built "${top}/${name}.tar.gz")
endif()

if(CPACK_SIZE_REPORT_DEB AND NOT CPACK_SIZE_REPORT_SOURCE_PACKAGE)
  set(deb "${top}/deb")
  set(root "${deb}/debian/${CPACK_DEBIAN_PACKAGE_NAME}")
  file(REMOVE_RECURSE "${deb}")
  file(MAKE_DIRECTORY "${root}/usr")
  file(COPY "${top}/${name}/" DESTINATION "${root}/usr")
  # The lintian overrides, which explain to Debian's checker what it would
  # take for faults.
  set(overrides "")
  foreach(part IN LISTS CPACK_SIZE_REPORT_LINTIAN_OVERRIDES)
    file(READ "${part}" part_text)
    string(APPEND overrides "${part_text}")
  endforeach()
  if(overrides)
    file(WRITE "${root}/usr/share/lintian/overrides/${CPACK_DEBIAN_PACKAGE_NAME}" "${overrides}")
  endif()

  string(REPLACE "\n" "\n " description "${CPACK_PACKAGE_DESCRIPTION}")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/control.in" "${deb}/debian/control" @ONLY)
  file(COPY "${CPACK_SIZE_REPORT_CHANGELOG}" DESTINATION "${deb}/debian")
  # dpkg-gencontrol and dpkg-shlibdeps take the host architecture from the
  # environment: dpkg-architecture runs them with the .deb's own, forced
  # over dpkg-buildpackage's.
  set(for_the_architecture "${dpkg_architecture}" -f "-a${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" -c)
  set(packed_program "${root}/usr/bin/size-report")

  # dpkg-gencontrol leaves out a field that is empty once substituted.
  set(substvars "size-report:Variant-Of=${CPACK_SIZE_REPORT_VARIANT_OF}\n")
  if(CPACK_SIZE_REPORT_STATIC)
    include("${CMAKE_CURRENT_LIST_DIR}/linked-sources.cmake")
    size_report_built_program("${CPACK_SIZE_REPORT_PROGRAM_FILES}" "${CPACK_BUILD_CONFIG}")
    if(link_map AND NOT EXISTS "${link_map}")
      message(FATAL_ERROR "cpack: the linker's map of the program, ${link_map}, is missing: "
                          "build it again (cmake --build <build folder>) before packaging")
    elseif(link_map)
      size_report_linked_sources("${link_map}" sources unknown)
      if(unknown)
        message(STATUS "cpack: Built-Using leaves out what no Debian package here holds: ${unknown}")
      endif()
      list(JOIN sources ", " sources)
      string(APPEND substvars "size-report:Built-Using=${sources}\n")
    endif()
  elseif(CPACK_SIZE_REPORT_SHLIBDEPS)
    run("dpkg-shlibdeps"
      COMMAND ${for_the_architecture} "${dpkg_shlibdeps}" -Tdebian/substvars.shlibs "${packed_program}"
      WORKING_DIRECTORY "${deb}")
    file(READ "${deb}/debian/substvars.shlibs" shlibs)
    string(APPEND substvars "${shlibs}")
  else()
    # A cross build whose target's libraries are not installed here: the
    # packages that hold the libraries the program names, as Debian calls
    # them on every architecture.
    execute_process(COMMAND "${CPACK_SIZE_REPORT_READELF}" --dynamic "${packed_program}"
                    OUTPUT_VARIABLE dynamic_section COMMAND_ERROR_IS_FATAL ANY)
    set(library_packages
      libc.so.6=libc6 libc.so.6.1=libc6.1 libm.so.6=libc6 libm.so.6.1=libc6.1
      libstdc++.so.6=libstdc++6 libgcc_s.so.1=libgcc-s1 libgcc_s.so.2=libgcc-s2)
    set(depends "")
    string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic_section}")
    foreach(entry IN LISTS needed)
      string(REGEX REPLACE ".*\\[(.+)\\]" "\\1" library "${entry}")
      set(package "")
      foreach(pair IN LISTS library_packages)
        if(pair MATCHES "^(.+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL library)
          set(package "${CMAKE_MATCH_2}")
        endif()
      endforeach()
      if(NOT package)
        message(FATAL_ERROR "cpack: no Debian package known for ${library}, which the program needs")
      endif()
      list(APPEND depends "${package}")
    endforeach()
    list(REMOVE_DUPLICATES depends)
    list(JOIN depends ", " depends)
    string(APPEND substvars "shlibs:Depends=${depends}\n")
  endif()
  file(WRITE "${deb}/debian/substvars" "${substvars}")

  # Debian's md5sums, of the files as they are packed.
  size_report_files_in("${root}" packed)
  file(MAKE_DIRECTORY "${root}/DEBIAN")
  run("md5sum" COMMAND "${md5sum}" -- ${packed} WORKING_DIRECTORY "${root}"
      OUTPUT_FILE "${root}/DEBIAN/md5sums")
  run("dpkg-gencontrol"
    COMMAND ${for_the_architecture} "${dpkg_gencontrol}" "-p${CPACK_DEBIAN_PACKAGE_NAME}" -Tdebian/substvars
            "-Pdebian/${CPACK_DEBIAN_PACKAGE_NAME}" -fdebian/files
    WORKING_DIRECTORY "${deb}")
  size_report_set_package_rights("${root}")
  size_report_date_files("${root}")
  # Into a folder of its own, where dpkg-deb names the file from the control
  # file it has just read.
  file(MAKE_DIRECTORY "${deb}/built")
  run("dpkg-deb" COMMAND "${dpkg_deb}" --root-owner-group -Zxz
                         --build "${root}" "${deb}/built" OUTPUT_QUIET)
  size_report_glob_escape("${deb}/built" built_folder)
  file(GLOB package "${built_folder}/*.deb")
  list(APPEND built "${package}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${built}")
