# What the release program asks of a target's build folder, read through
# the same CMake code that packs it, a fact a line, its fields separated by
# tabs:
#   cmake -D BUILD_DIR=<build folder> -P tools/release/built-program.cmake
# gives `program`, `link_map`, `static` (ON or OFF), `compiler`, `objdump`,
# `system`, `library_origin`, `root_packages`, `debian_root`, `summary` (the package's
# one-line description) and `licence` (the program's SPDX expression) lines,
# then a `component <Debian source> <version> <SPDX
# expression> <ON where our table of licences knows it> <copyright file>`
# line for each Debian source package the linker took code from, a
# `linked <Debian package> <version> <architecture> <library> <sha256>` line
# for each library it took code from (the .deb's SHA-256 where a root of
# Debian's packages lists it, else empty), and an `unknown <library>` line for each library no installed
# package holds.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/packaging/files.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/packaging/linked-sources.cmake")
size_report_built_program("${BUILD_DIR}/CMakeFiles/size-report-packaging" Release)
set(facts "program\t${program}" "link_map\t${link_map}" "static\t${linked_statically}"
          "compiler\t${compiler}" "objdump\t${objdump}" "system\t${system}" "library_origin\t${library_origin}"
          "root_packages\t${root_packages}" "debian_root\t${debian_root}" "summary\t${summary}")
set(components "")
if(EXISTS "${link_map}")
  size_report_linked_licences("${link_map}" components unknown)
  foreach(component IN LISTS components)
    string(REPLACE "|" "\t" component "${component}")
    list(APPEND facts "component\t${component}")
  endforeach()
  foreach(library IN LISTS components_LINKED)
    string(REPLACE "|" "\t" library "${library}")
    list(APPEND facts "linked\t${library}")
  endforeach()
  foreach(library IN LISTS unknown)
    list(APPEND facts "unknown\t${library}")
  endforeach()
endif()
size_report_program_licence("${components}" licence)
list(APPEND facts "licence\t${licence}")
list(JOIN facts "\n" facts)
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${facts}")
