# Makes the root of Debian's own packages that a release architecture's
# cross build links (its row's libraries "debian"): that architecture's
# current libc6-dev, libstdc++-<gcc>-dev and libgcc-<gcc>-dev with what they
# depend on, resolved and extracted by mmdebstrap (its extract variant,
# chrootless, which an ordinary user can run) from this machine's apt
# sources. Nothing is installed on this machine, and no architecture is added
# to dpkg.
#
#   cmake -D TARGET=<preset> [-D SIZE_REPORT_DEBIAN_ROOTS=<folder>]
#         [-D PACKAGES="<package>=<version>;..."] [-D MIRRORS="<mirror>;..."]
#         -P cmake/toolchains/common/make-debian-root.cmake
#
# PACKAGES pins every package of the root to a version (a rebuild's: the
# root a release linked), which must then be served; MIRRORS are
# mmdebstrap's mirrors (a sources file, or a "deb <URI> <suite> <component>"
# line), in place of this machine's sources.
#
# The root goes to <roots>/<Debian architecture> (debian-root.cmake says
# where the roots are), replacing the one there only where its packages
# differ: the packages are the root's key. Its debian-packages.txt, written
# last, lists them, a line each, tab-separated:
#   package  <name> <version> <architecture> <source> <source version> <Built-Using> <.deb's SHA-256>
#   library  <static library's path in the root> <package>
# Its one line of output says what was done.
cmake_minimum_required(VERSION 3.25)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
include("${source_dir}/cmake/targets/table.cmake")

if(NOT DEFINED TARGET)
  message(FATAL_ERROR "make-debian-root: name the target: -D TARGET=<preset>")
endif()
size_report_read_preset("${TARGET}")
if(NOT target_libraries STREQUAL "debian")
  message(FATAL_ERROR "make-debian-root: ${TARGET} links no root of Debian's packages (its libraries: "
                      "${target_libraries})")
endif()
size_report_load_toolchain("${source_dir}" "${TARGET}")
if(NOT target_compiler OR NOT size_report_gcc_major)
  message(FATAL_ERROR "make-debian-root: no ${CMAKE_CXX_COMPILER} here, whose GCC version the root's "
                      "packages follow (on Debian, apt-get install ${target_packages})")
endif()
find_program(mmdebstrap mmdebstrap NO_CACHE)
find_program(dpkg_deb dpkg-deb NO_CACHE)
if(NOT mmdebstrap OR NOT dpkg_deb)
  message(FATAL_ERROR "make-debian-root: needs mmdebstrap and dpkg-deb (on Debian, apt-get install mmdebstrap)")
endif()

# This machine's Debian release, and its apt sources.
file(STRINGS /etc/os-release codename REGEX "^VERSION_CODENAME=")
string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" codename "${codename}")
if(codename STREQUAL "")
  message(FATAL_ERROR "make-debian-root: /etc/os-release names no VERSION_CODENAME, the release to take")
endif()
if(NOT DEFINED MIRRORS)
  file(GLOB MIRRORS /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  if(EXISTS /etc/apt/sources.list)
    file(STRINGS /etc/apt/sources.list entries REGEX "^[ \t]*deb[ \t]")
    if(entries)
      list(PREPEND MIRRORS /etc/apt/sources.list)
    endif()
  endif()
endif()
if(DEFINED PACKAGES)
  list(JOIN PACKAGES "," include)
else()
  list(JOIN size_report_root_packages "," include)
endif()

set(root "${size_report_debian_root}")
set(made "${root}.new")
file(REMOVE_RECURSE "${made}")
get_filename_component(roots "${root}" DIRECTORY)
file(MAKE_DIRECTORY "${roots}")
# The downloaded .debs are kept until they are listed, then removed.
execute_process(
  COMMAND "${mmdebstrap}" --quiet --mode=chrootless --variant=extract "--architectures=${target_debian_arch}"
          "--include=${include}" --skip=cleanup/apt/cache "${codename}" "${made}" ${MIRRORS}
  INPUT_FILE /dev/null RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${made}")
  string(STRIP "${errors}" errors)
  message(FATAL_ERROR "make-debian-root: mmdebstrap could not make the root of ${target_debian_arch}'s "
                      "packages ${include}:\n${errors}")
endif()

file(GLOB debs "${made}/var/cache/apt/archives/*.deb")
set(listed "")
foreach(deb IN LISTS debs)
  execute_process(
    COMMAND "${dpkg_deb}" --show
            "--showformat=\${Package}\t\${Version}\t\${Architecture}\t\${source:Package}\t\${source:Version}\t\${Built-Using}"
            "${deb}"
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 "${deb}" digest)
  string(APPEND listed "package\t${fields}\t${digest}\n")
  string(REGEX MATCH "^[^\t]+" package "${fields}")
  # Its static libraries: regular files (the linker's map names a link's
  # target).
  execute_process(COMMAND "${dpkg_deb}" --contents "${deb}" OUTPUT_VARIABLE contents COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" contents "${contents}")
  foreach(line IN LISTS contents)
    if(line MATCHES "^-.* \\./([^ ]+\\.a)$")
      string(APPEND listed "library\t${CMAKE_MATCH_1}\t${package}\n")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${made}/var/cache/apt/archives")
# Sorted, so that the same packages give the same list.
string(REGEX REPLACE "\n$" "" listed "${listed}")
string(REPLACE "\n" ";" listed "${listed}")
list(SORT listed)
list(JOIN listed "\n" listed)
string(APPEND listed "\n")
if(DEFINED PACKAGES)
  foreach(pin IN LISTS PACKAGES)
    string(REPLACE "=" "\t" pin "${pin}")
    string(FIND "${listed}" "package\t${pin}\t" found)
    if(found EQUAL -1)
      file(REMOVE_RECURSE "${made}")
      message(FATAL_ERROR "make-debian-root: the root made holds no ${pin}")
    endif()
  endforeach()
endif()

set(list_file "${root}/debian-packages.txt")
if(EXISTS "${list_file}")
  file(READ "${list_file}" earlier)
  if(earlier STREQUAL listed)
    file(REMOVE_RECURSE "${made}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
                    "the root of ${target_debian_arch}'s packages in ${root} is still the archive's: kept")
    return()
  endif()
endif()
# A link to an absolute path (mips64el's /lib64/ld.so.1) made relative, so
# that it leads inside the root wherever the root lies: the linker reads it
# as its sysroot, qemu as its -L.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${made}/*")
string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" made_pattern "${made}")
foreach(entry IN LISTS entries)
  # (Not mmdebstrap's own /dev, whose links name /proc.)
  if(IS_SYMLINK "${entry}" AND NOT entry MATCHES "^${made_pattern}/dev/")
    file(READ_SYMLINK "${entry}" target)
    if(IS_ABSOLUTE "${target}")
      get_filename_component(folder "${entry}" DIRECTORY)
      file(RELATIVE_PATH target "${folder}" "${made}${target}")
      file(REMOVE "${entry}")
      file(CREATE_LINK "${target}" "${entry}" SYMBOLIC)
    endif()
  endif()
endforeach()

file(WRITE "${made}/debian-packages.txt" "${listed}")
file(REMOVE_RECURSE "${root}")
file(RENAME "${made}" "${root}")
string(REGEX MATCHALL "package\t(libc6-dev|libstdc\\+\\+-[0-9]+-dev)\t[^\t]+" newest "${listed}")
string(REPLACE "package\t" "" newest "${newest}")
string(REPLACE "\t" " " newest "${newest}")
list(JOIN newest ", " newest)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
                "the root of ${target_debian_arch}'s packages in ${root} is made: ${newest}")
