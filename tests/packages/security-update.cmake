# A security update of a library the program links is in the next build's
# .deb and SBOMs: with dpkg-query answering as after an update of the C
# library (a stub ahead on PATH, since the machine's own packages are not
# to be changed), the .deb's Built-Using, its copyright file and the
# release's reading of the build (the SBOMs' components) name the new
# version; with the real one again, the installed one.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip(dpkg dpkg-deb dpkg-query)
file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")
build_as_a_user("${SOURCE_DIR}" "${build}" -DCMAKE_BUILD_TYPE=Release)
file(WRITE "${WORK_DIR}/stub/dpkg-query"
     "#!/bin/sh\n\"${dpkg_query}\" \"$@\" | sed 's/^glibc (= [^)]*)/glibc (= 2.36-9+deb12u99)/'\n")
file(CHMOD "${WORK_DIR}/stub/dpkg-query" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# What the build says of glibc, as `path` finds dpkg-query: the .deb's
# Built-Using, its copyright file's note and the release's component line.
function(glibc_as_said path out)
  file(REMOVE_RECURSE "${WORK_DIR}/packages")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PATH=${path}" "${CMAKE_CPACK_COMMAND}" -G External
                          -B "${WORK_DIR}/packages"
                  WORKING_DIRECTORY "${build}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB deb "${WORK_DIR}/packages/*.deb")
  execute_process(COMMAND "${dpkg_deb}" --field "${deb}" Built-Using OUTPUT_VARIABLE built_using
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "glibc \\(= [^)]+\\)" built_using "${built_using}")
  execute_process(COMMAND "${dpkg_deb}" --fsys-tarfile "${deb}" COMMAND tar -xO ./usr/share/doc/size-report/copyright
                  OUTPUT_VARIABLE copyright COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "glibc [^ ,]+, as Debian builds it" copyright "${copyright}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PATH=${path}" "${CMAKE_COMMAND}" "-DBUILD_DIR=${build}"
                          -P "${SOURCE_DIR}/tools/release/built-program.cmake"
                  OUTPUT_VARIABLE facts COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "component\tglibc\t[^\t]+" component "${facts}")
  string(REPLACE "\t" " " component "${component}")
  set(${out} "${built_using} | ${copyright} | ${component}" PARENT_SCOPE)
endfunction()

glibc_as_said("${WORK_DIR}/stub:$ENV{PATH}" updated)
set(expected "glibc (= 2.36-9+deb12u99) | glibc 2.36-9+deb12u99, as Debian builds it | component glibc 2.36-9+deb12u99")
if(NOT updated STREQUAL expected)
  message(FATAL_ERROR "after the C library's update, the build says\n  ${updated}\nnot\n  ${expected}")
endif()
message("after the C library's update, the build says ${updated}")
glibc_as_said("$ENV{PATH}" installed)
if(installed MATCHES "deb12u99" OR NOT installed MATCHES "^glibc \\(= [^)]+\\) \\| glibc [^ ]+, as Debian builds it \\| component glibc [^ ]+$")
  message(FATAL_ERROR "with the installed C library, the build says ${installed}")
endif()
message("with the installed C library, it says ${installed}")
