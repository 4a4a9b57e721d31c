# For a release architecture's row (its libraries "multiarch"), included by
# gnu-linux.cmake: Debian publishes that architecture's C and C++ libraries
# as multiarch packages (libc6-dev:<arch> and the rest), carrying Debian's
# security updates, while the cross toolchain links the copies it was built
# against. Where those packages are installed, the cross compiler takes
# their headers, start-up files and libraries, in the order a native
# compiler of that architecture searches them, ahead of its own; where not,
# configuring says what to install, and the build links the cross copies.
# Sets size_report_libraries (multiarch or cross) and
# size_report_multiarch_packages (the packages the build links).

foreach(size_report_question IN ITEMS print-multiarch dumpversion print-file-name=include)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -${size_report_question}
                  OUTPUT_VARIABLE size_report_answer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  list(APPEND size_report_answers "${size_report_answer}")
endforeach()
list(POP_FRONT size_report_answers size_report_multiarch size_report_gcc_major size_report_compiler_include)
set(size_report_arch "${target_debian_arch}")
set(size_report_multiarch_packages libc6-dev:${size_report_arch} libstdc++-${size_report_gcc_major}-dev:${size_report_arch}
    libgcc-${size_report_gcc_major}-dev:${size_report_arch})
execute_process(COMMAND dpkg-query --show "--showformat=\${db:Status-Abbrev}\n" ${size_report_multiarch_packages}
                OUTPUT_VARIABLE size_report_status ERROR_QUIET)
string(REGEX MATCHALL "ii " size_report_installed "${size_report_status}")
list(LENGTH size_report_installed size_report_installed)

if(size_report_installed EQUAL 3 AND size_report_multiarch)
  set(size_report_libraries multiarch)
  set(size_report_gcc_libraries "/usr/lib/gcc/${size_report_target}/${size_report_gcc_major}")
  set(size_report_c_libraries "/usr/lib/${size_report_multiarch}")
  set(size_report_cxx_headers "/usr/include/c++/${size_report_gcc_major}")
  string(JOIN " " CMAKE_CXX_FLAGS_INIT -nostdinc
         "-isystem ${size_report_cxx_headers}"
         "-isystem /usr/include/${size_report_multiarch}/c++/${size_report_gcc_major}"
         "-isystem ${size_report_cxx_headers}/backward" "-isystem ${size_report_compiler_include}"
         "-isystem /usr/include/${size_report_multiarch}" "-isystem /usr/include")
  string(JOIN " " CMAKE_EXE_LINKER_FLAGS_INIT "-B${size_report_c_libraries}/" "-B${size_report_gcc_libraries}/"
         "-L${size_report_gcc_libraries}" "-L${size_report_c_libraries}")
  # A dynamic build runs on the multiarch libraries it was linked against,
  # which this machine's root holds (libc6:<arch> and the rest), not on the
  # cross toolchain's older copies under its own root.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${size_report_qemu}")
else()
  set(size_report_libraries cross)
  # (Said once a run: CMake reads a toolchain file more than once, and in
  # each check it compiles.)
  get_property(size_report_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  get_property(size_report_said GLOBAL PROPERTY SIZE_REPORT_MULTIARCH_SAID)
  if(NOT CMAKE_SCRIPT_MODE_FILE AND NOT size_report_in_try_compile AND NOT size_report_said)
    set_property(GLOBAL PROPERTY SIZE_REPORT_MULTIARCH_SAID ON)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE size_report_host_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND dpkg-query --show "--showformat=\${Version}" "libc6:${size_report_host_arch}"
                    OUTPUT_VARIABLE size_report_host_libc ERROR_QUIET)
    list(JOIN size_report_multiarch_packages " " size_report_shown)
    message(WARNING
      "${size_report_target}: this build links the cross toolchain's copies of the C and C++ libraries, "
      "which lack Debian's updates since the toolchain was built, as Debian's current ones for "
      "${size_report_arch} are not installed. To link those: dpkg --add-architecture ${size_report_arch} && "
      "apt-get update && apt-get install ${size_report_shown}. apt installs them only at this machine's "
      "libc6 version (${size_report_host_libc}), so it refuses them while ${size_report_arch}'s build of "
      "that version is not yet published; once installed, libc6:${size_report_arch} holds this machine's "
      "own C library updates back until ${size_report_arch}'s are published too.")
  endif()
endif()
