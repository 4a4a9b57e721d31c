# A Linux target's .deb and .rpm are marked with the table's Debian and RPM
# architectures, the .deb installs the program, its manual page and licence,
# and lintian finds no error or warning in it; checksec finds the program as
# position-independent and its relocations as read-only as the table's row
# says it is linked (PROGRAM), a static-pie one's relocations packed as
# configuring said; a debian row's (LIBRARIES) Built-Using names the
# versions its root of Debian's packages lists, or the build says it fell
# back where the root is not made; each where its tool is here.
#   cmake -D WORK_DIR=... -D DEBIAN_ARCH=... -D RPM_ARCH=... -D PROGRAM=... -D LIBRARIES=... -P lint.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_earlier_phases(probed packaged)

tools_or_skip(dpkg dpkg-deb)
if(NOT target_deb)
  skip_check("the build made no .deb: no dpkg-gencontrol here (on Debian, apt-get install dpkg-dev)")
endif()
execute_process(
  COMMAND "${dpkg_deb}" --field "${target_deb}" Architecture
  OUTPUT_VARIABLE package_arch
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY
)
if(NOT package_arch STREQUAL DEBIAN_ARCH)
  message(FATAL_ERROR "the .deb is for '${package_arch}', not '${DEBIAN_ARCH}'")
endif()
execute_process(
  COMMAND "${dpkg_deb}" --contents "${target_deb}"
  OUTPUT_VARIABLE deb_contents
  COMMAND_ERROR_IS_FATAL ANY
)
# (A variant's package has a name, and so a documents' folder, of its own.)
execute_process(
  COMMAND "${dpkg_deb}" --field "${target_deb}" Package
  OUTPUT_VARIABLE package_name
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY
)
foreach(file ./usr/bin/size-report ./usr/share/man/man1/size-report.1.gz
             ./usr/share/doc/${package_name}/copyright)
  if(NOT deb_contents MATCHES " ${file}\n")
    message(FATAL_ERROR "the .deb does not install ${file}:\n${deb_contents}")
  endif()
endforeach()
message("${target_deb} is for ${package_arch} and installs the program, its manual page and licence")

# A static program holds the C and C++ libraries' code, which Built-Using
# names by the Debian sources it came from; a dynamic one depends on them.
foreach(field IN ITEMS Built-Using Depends)
  execute_process(COMMAND "${dpkg_deb}" --field "${target_deb}" ${field} OUTPUT_VARIABLE ${field}
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(Depends STREQUAL "" AND NOT Built-Using MATCHES "(^|, )glibc \\(= [^)]+\\)(,|$)")
  message(FATAL_ERROR "the static .deb does not name glibc in Built-Using: [${Built-Using}]")
elseif(Depends STREQUAL "" AND NOT Built-Using MATCHES "(^|, )gcc-[0-9]+ \\(= [^)]+\\)(,|$)")
  message(FATAL_ERROR "the static .deb does not name GCC in Built-Using: [${Built-Using}]")
elseif(NOT Depends STREQUAL "" AND NOT Depends MATCHES "libc6")
  message(FATAL_ERROR "the dynamic .deb does not depend on the C library: [${Depends}]")
endif()
message("Built-Using: ${Built-Using}; Depends: ${Depends}")

# A debian row's program holds Debian's libraries for its architecture at
# the versions its root of them lists; a build made without the root says
# so, and links as its cross copies let it (static, where they have no
# rcrt1.o).
if(LIBRARIES STREQUAL "debian" AND library_origin STREQUAL "debian")
  if(NOT Depends STREQUAL "")
    message("the root's libraries' versions are not checked: no Built-Using here")
  else()
    set(listed "")
    foreach(package IN LISTS root_packages)
      string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" pattern "${package}")
      file(STRINGS "${debian_root}/debian-packages.txt" fields REGEX "^package\t${pattern}\t")
      if(NOT fields MATCHES "^package\t[^\t]*\t[^\t]*\t[^\t]*\t([^\t]*)\t([^\t]*)\t")
        message(FATAL_ERROR "${debian_root}/debian-packages.txt lists no ${package}")
      endif()
      list(APPEND listed "${CMAKE_MATCH_1} (= ${CMAKE_MATCH_2})")
    endforeach()
    list(REMOVE_DUPLICATES listed)
    foreach(source IN LISTS listed)
      string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" source_pattern "${source}")
      if(NOT Built-Using MATCHES "(^|, )${source_pattern}(,|$)")
        message(FATAL_ERROR "the .deb's Built-Using, [${Built-Using}], does not name ${source}, which the "
                            "root's ${root_packages} are of")
      endif()
    endforeach()
    message("Built-Using names the sources of the root's packages as it lists them: ${listed}")
  endif()
elseif(LIBRARIES STREQUAL "debian")
  message("this build linked the cross toolchain's copies of the C and C++ libraries: "
          "no root of Debian's packages is made in ${debian_root}")
  if(PROGRAM STREQUAL "static-pie" AND NOT built_SIZE_REPORT_CAN_LINK_STATIC_PIE)
    set(PROGRAM static)
  endif()
endif()

if(target_rpm)
  find_program(rpm_command rpm NO_CACHE)
  execute_process(
    COMMAND "${rpm_command}" --dbpath "${WORK_DIR}/rpmdb" --query --package --queryformat "%{ARCH}" "${target_rpm}"
    OUTPUT_VARIABLE rpm_arch
    COMMAND_ERROR_IS_FATAL ANY
  )
  if(NOT rpm_arch STREQUAL RPM_ARCH)
    message(FATAL_ERROR "the .rpm is for '${rpm_arch}', not '${RPM_ARCH}'")
  endif()
  message("${target_rpm} is for ${rpm_arch}")
endif()

# A static-pie program's relocations are packed (DT_RELR) exactly where
# configuring said they would be.
if(PROGRAM STREQUAL "static-pie" AND objdump)
  execute_process(COMMAND "${objdump}" -p "${target_program}" OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
  set(packed OFF)
  if(headers MATCHES "\n +RELR +0x")
    set(packed ON)
  endif()
  if(NOT packed STREQUAL built_SIZE_REPORT_HAVE_PACKED_RELOCATIONS)
    message(FATAL_ERROR "the program's relocations packed: ${packed}; configuring said: "
                        "${built_SIZE_REPORT_HAVE_PACKED_RELOCATIONS}")
  endif()
  message("the program's relocations packed (DT_RELR): ${packed}, as configuring said")
endif()

# What checksec must find, as its CSV gives it: RELRO, then PIE.
set(hardened_static-pie "Full RELRO" "PIE enabled")
set(hardened_dynamic "Full RELRO" "PIE enabled")
set(hardened_static "Partial RELRO" "No PIE")
find_program(checksec checksec NO_CACHE)
if(NOT checksec)
  message("the program's hardening is not checked: no checksec here (on Debian, apt-get install checksec)")
elseif(NOT DEFINED hardened_${PROGRAM})
  message(FATAL_ERROR "the table of targets links this target's program as '${PROGRAM}', which is no "
                      "Linux program's")
else()
  execute_process(COMMAND "${checksec}" "--file=${target_program}" --output=csv
                  OUTPUT_VARIABLE hardening OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "," ";" hardening "${hardening}")
  list(GET hardening 0 relro)
  list(GET hardening 3 pie)
  if(NOT "${relro};${pie}" STREQUAL "${hardened_${PROGRAM}}")
    message(FATAL_ERROR "checksec finds the ${PROGRAM} program with ${relro} and ${pie}, where the table "
                        "of targets' row has it ${hardened_${PROGRAM}}")
  endif()
  message("checksec: ${relro}, ${pie}, as a ${PROGRAM} program is")
endif()

find_program(lintian lintian NO_CACHE)
if(NOT lintian)
  message("the .deb is not linted: no lintian here")
  return()
endif()
lint_deb("${target_deb}")
