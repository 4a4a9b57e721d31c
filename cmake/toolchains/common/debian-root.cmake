# For a release architecture's row (its libraries "debian"), included by
# gnu-linux.cmake: Debian publishes that architecture's C and C++ libraries
# (libc6-dev and the rest) with its security updates, while the cross
# toolchain links the copies it was built against. make-debian-root.cmake
# extracts Debian's current packages of that architecture into a root of
# their own, nothing installed on this machine; where that root is made, the
# cross compiler takes its headers, start-up files and libraries, in the
# order a native compiler of that architecture searches them, ahead of its
# own. Where not, configuring says how to make it, and the build links the
# cross copies. Configuring never reaches the network.
#
# The roots are in SIZE_REPORT_DEBIAN_ROOTS (-D or the environment), by
# default build/roots of the source tree: <roots>/<Debian architecture>.
# Sets size_report_libraries (debian or cross), size_report_debian_root (the
# root's folder, made or not) and size_report_root_packages (the packages it
# is made of).

foreach(size_report_question IN ITEMS print-multiarch dumpversion print-file-name=include)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -${size_report_question}
                  OUTPUT_VARIABLE size_report_answer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  list(APPEND size_report_answers "${size_report_answer}")
endforeach()
list(POP_FRONT size_report_answers size_report_multiarch size_report_gcc_major size_report_compiler_include)
set(size_report_root_packages libc6-dev libstdc++-${size_report_gcc_major}-dev libgcc-${size_report_gcc_major}-dev)

if(NOT DEFINED SIZE_REPORT_DEBIAN_ROOTS)
  set(SIZE_REPORT_DEBIAN_ROOTS "$ENV{SIZE_REPORT_DEBIAN_ROOTS}")
endif()
if(SIZE_REPORT_DEBIAN_ROOTS STREQUAL "")
  get_filename_component(SIZE_REPORT_DEBIAN_ROOTS "${CMAKE_CURRENT_LIST_DIR}/../../../build/roots" ABSOLUTE)
endif()
# The checks configuring compiles read this file again, in a project of
# their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SIZE_REPORT_DEBIAN_ROOTS)
set(size_report_debian_root "${SIZE_REPORT_DEBIAN_ROOTS}/${target_debian_arch}")

# (The list of its packages is written last: a root without it is not whole.)
if(EXISTS "${size_report_debian_root}/debian-packages.txt" AND size_report_multiarch)
  set(size_report_libraries debian)
  set(size_report_gcc_libraries "${size_report_debian_root}/usr/lib/gcc/${size_report_target}/${size_report_gcc_major}")
  set(size_report_c_libraries "${size_report_debian_root}/usr/lib/${size_report_multiarch}")
  set(size_report_root_headers "${size_report_debian_root}/usr/include")
  set(size_report_cxx_headers "${size_report_root_headers}/c++/${size_report_gcc_major}")
  # The root's path named in what the compiler writes as a header's, so
  # that no byte depends on where the root is. Each path quoted: the flags
  # are one command line, and the root's may hold a space ("my projects").
  string(JOIN " " CMAKE_CXX_FLAGS_INIT -nostdinc
         "-isystem \"${size_report_cxx_headers}\""
         "-isystem \"${size_report_root_headers}/${size_report_multiarch}/c++/${size_report_gcc_major}\""
         "-isystem \"${size_report_cxx_headers}/backward\"" "-isystem \"${size_report_compiler_include}\""
         "-isystem \"${size_report_root_headers}/${size_report_multiarch}\"" "-isystem \"${size_report_root_headers}\""
         "\"-ffile-prefix-map=${size_report_debian_root}=\"")
  # The root as the linker's sysroot too: its libc.so names the C library
  # by paths inside it.
  string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT "\"-B${size_report_c_libraries}/\"" "\"-B${size_report_gcc_libraries}/\""
         "\"-L${size_report_gcc_libraries}\"" "\"-L${size_report_c_libraries}\""
         "\"-Wl,--sysroot=${size_report_debian_root}\"")
  # A dynamic build runs on the libraries it was linked against: the root's
  # (libc6, libstdc++6 and the rest came with the -dev packages).
  set(CMAKE_CROSSCOMPILING_EMULATOR "${size_report_qemu}" -L "${size_report_debian_root}")
else()
  set(size_report_libraries cross)
  # (Said once a run: CMake reads a toolchain file more than once, and in
  # each check it compiles.)
  get_property(size_report_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  get_property(size_report_said GLOBAL PROPERTY SIZE_REPORT_DEBIAN_ROOT_SAID)
  if(NOT CMAKE_SCRIPT_MODE_FILE AND NOT size_report_in_try_compile AND NOT size_report_said)
    set_property(GLOBAL PROPERTY SIZE_REPORT_DEBIAN_ROOT_SAID ON)
    get_filename_component(size_report_maker "${CMAKE_CURRENT_LIST_DIR}/make-debian-root.cmake" ABSOLUTE)
    message(WARNING
      "${size_report_target}: this build links the cross toolchain's copies of the C and C++ libraries, "
      "which lack Debian's updates since the toolchain was built, as no root of Debian's current "
      "${target_debian_arch} packages is made in ${size_report_debian_root}. To make it (it downloads "
      "them with this machine's apt sources; nothing is installed): "
      "cmake -D TARGET=${size_report_target} -P ${size_report_maker}")
  endif()
endif()
