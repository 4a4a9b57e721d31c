# The targets size-report is built and tested for, one row each:
#
#   preset  kind  Debian-architecture  RPM-architecture  image-platform  program
#   libraries  char bool int float double short long string length
#   Debian-packages | target
#
# "release" is this machine's own compiler; every other preset is named after
# its file in cmake/toolchains/. The kind is what the tests and documents
# tell apart: host (a compiler for this very machine, whose sizes hold on an
# x86-64 host only), linux, windows, wasi or board (a microcontroller, whose
# firmware prints on its UART too). The Debian and RPM architectures (- for
# none) mark a cross build's .deb and .rpm; the image platform is the OCI
# one (Go's name, as podman --platform takes it; - where there is none) of
# its image. The program is how a Linux row's program is linked, which its
# target tests hold it to: static-pie (its C library has a start-up that
# relocates it, rcrt1.o), static (at a fixed address: its C library has
# none) or dynamic (PIE; its toolchain has no static C++ runtime); - where it
# is no ELF program a loader starts (for a debian row, as Debian's C
# library for it links it). The libraries are where a Linux row's C and
# C++ libraries, start-up files and headers come from: native (this
# machine's own, Debian's current ones), debian (a release architecture's:
# Debian's current packages for it, libc6-dev and the rest, which carry its
# security updates, from a root of them that
# cmake/toolchains/common/make-debian-root.cmake makes, falling back to the
# cross toolchain's where it is not made), cross (a port's: the copies its
# cross toolchain was built against); - for none. The first row of a Debian architecture is the one the apt and
# dnf repositories and the image hold; a later row of it is a variant of
# that one, which they leave out. The sizes are the report the
# tests expect; the Debian packages (comma-separated, the same names on
# Debian 12 and 13) are what building and running it here needs; the target
# is how the documents name it. The presets (write-presets.cmake), the table
# of targets in docs/targets.md (write-docs.cmake) and CI's installs follow
# from this table, and the tests check that they do.
#
# Run as a script, it prints every package the rows name, one a line:
#   cmake -P cmake/targets/table.cmake
# or, with -D KIND=<kind>, the presets of that kind; or, with -D ROWS=ON,
# the rows for the release program, its fields separated by tabs, under a
# line that names them: preset, kind, debian_arch, rpm_arch,
# image_platform, variant_of (the preset it is a variant of, - for none),
# compiler_name (what its toolchain names), compiler (its path here, empty
# where it is not installed), sizes_hold (ON where its sizes hold on this
# machine), packages (its Debian packages, comma-separated), sizes (space-
# separated), emulator (what runs its program here, a CMake list, empty for
# none), program (how it is linked), libraries (where from),
# libraries_here (where a build here takes them from: cross for a debian
# row whose root is not made), root_packages (the packages a debian row's
# root is made of, comma-separated) and debian_root (its folder).
set(size_report_targets
  "release                      host    amd64      x86_64     linux/amd64     static-pie native    1 1 4 4 8 2 8 32 1 g++ | this machine, on 64-bit x86 Linux with libstdc++"
  "clang-libcxx                 host    amd64      x86_64     linux/amd64     static-pie native    1 1 4 4 8 2 8 24 1 clang,libc++-dev,libc++abi-dev | this machine (x86-64), clang with LLVM's libc++"
  "gcc-old-string-abi           host    amd64      x86_64     linux/amd64     static-pie native    1 1 4 4 8 2 8 8 1  g++ | this machine (x86-64), libstdc++'s pre-GCC 5 `std::string`"
  "i686-linux-gnu               linux   i386       i686       linux/386       static-pie debian    1 1 4 4 8 2 4 24 1 g++-i686-linux-gnu,qemu-user | 32-bit x86 Linux (ILP32)"
  "aarch64-linux-gnu            linux   arm64      aarch64    linux/arm64     static-pie debian    1 1 4 4 8 2 8 32 1 g++-aarch64-linux-gnu,qemu-user | 64-bit ARM Linux (LP64)"
  "arm-linux-gnueabihf          linux   armhf      armv7hl    linux/arm/v7    static     debian    1 1 4 4 8 2 4 24 1 g++-arm-linux-gnueabihf,qemu-user | 32-bit ARM hard-float Linux (ILP32)"
  "arm-linux-gnueabi            linux   armel      armv5tel   linux/arm/v5    static     debian    1 1 4 4 8 2 4 24 1 g++-arm-linux-gnueabi,qemu-user | 32-bit ARM soft-float EABI Linux (ILP32)"
  "s390x-linux-gnu              linux   s390x      s390x      linux/s390x     static-pie debian    1 1 4 4 8 2 8 32 1 g++-s390x-linux-gnu,qemu-user | 64-bit IBM Z Linux (LP64, big-endian)"
  "powerpc64le-linux-gnu        linux   ppc64el    ppc64le    linux/ppc64le   static     debian    1 1 4 4 8 2 8 32 1 g++-powerpc64le-linux-gnu,qemu-user | 64-bit POWER Linux, little-endian (LP64)"
  "powerpc64-linux-gnu          linux   ppc64      ppc64      linux/ppc64     static     cross     1 1 4 4 8 2 8 32 1 g++-powerpc64-linux-gnu,qemu-user | 64-bit POWER Linux, big-endian (LP64)"
  "powerpc-linux-gnu            linux   powerpc    ppc        -               static     cross     1 1 4 4 8 2 4 24 1 g++-powerpc-linux-gnu,qemu-user | 32-bit PowerPC Linux (ILP32, big-endian)"
  "riscv64-linux-gnu            linux   riscv64    riscv64    linux/riscv64   static     cross     1 1 4 4 8 2 8 32 1 g++-riscv64-linux-gnu,qemu-user | 64-bit RISC-V Linux (LP64)"
  "mips-linux-gnu               linux   mips       mips       linux/mips      static     cross     1 1 4 4 8 2 4 24 1 g++-mips-linux-gnu,qemu-user | 32-bit MIPS Linux, big-endian (ILP32)"
  "mipsel-linux-gnu             linux   mipsel     mipsel     linux/mipsle    static     debian    1 1 4 4 8 2 4 24 1 g++-mipsel-linux-gnu,qemu-user | 32-bit MIPS Linux, little-endian (ILP32)"
  "mips64-linux-gnuabi64        linux   mips64     mips64     linux/mips64    static     cross     1 1 4 4 8 2 8 32 1 g++-mips64-linux-gnuabi64,qemu-user | 64-bit MIPS Linux, big-endian (LP64)"
  "mips64el-linux-gnuabi64      linux   mips64el   mips64el   linux/mips64le  static     debian    1 1 4 4 8 2 8 32 1 g++-mips64el-linux-gnuabi64,qemu-user | 64-bit MIPS Linux, little-endian (LP64)"
  "mipsisa32r6el-linux-gnu      linux   mipsr6el   mipsr6el   -               static     cross     1 1 4 4 8 2 4 24 1 g++-mipsisa32r6el-linux-gnu,qemu-user | MIPS32 release 6 Linux, little-endian (ILP32)"
  "mipsisa64r6el-linux-gnuabi64 linux   mips64r6el mips64r6el -               static     cross     1 1 4 4 8 2 8 32 1 g++-mipsisa64r6el-linux-gnuabi64,qemu-user | MIPS64 release 6 Linux, little-endian (LP64)"
  "sparc64-linux-gnu            linux   sparc64    sparc64    -               static     cross     1 1 4 4 8 2 8 32 1 g++-sparc64-linux-gnu,qemu-user | 64-bit SPARC Linux (LP64, big-endian)"
  "hppa-linux-gnu               linux   hppa       hppa       -               static     cross     1 1 4 4 8 2 4 24 1 g++-hppa-linux-gnu,qemu-user | PA-RISC Linux (ILP32, big-endian)"
  "m68k-linux-gnu               linux   m68k       m68k       -               static     cross     1 1 4 4 8 2 4 24 1 g++-m68k-linux-gnu,qemu-user | Motorola 68k Linux (ILP32, big-endian, 2-byte alignment)"
  "alpha-linux-gnu              linux   alpha      alpha      -               dynamic    cross     1 1 4 4 8 2 8 32 1 g++-alpha-linux-gnu,qemu-user | Alpha Linux (LP64), linked dynamically by default"
  "x86_64-w64-mingw32           windows -          -          -               -          -         1 1 4 4 8 2 4 32 1 g++-mingw-w64-x86-64,wine,wine64 | 64-bit Windows (LLP64), MinGW-w64 with libstdc++"
  "i686-w64-mingw32             windows -          -          -               -          -         1 1 4 4 8 2 4 24 1 g++-mingw-w64-i686,wine,wine32:i386 | 32-bit Windows (ILP32), MinGW-w64 with libstdc++"
  "wasm32-wasi                  wasi    -          -          -               -          -         1 1 4 4 8 2 4 12 1 clang,lld,llvm,libc++-dev-wasm32,libclang-rt-dev-wasm32,nodejs | WebAssembly with WASI, LLVM's libc++"
  "microbit                     board   -          -          -               -          -         1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm | BBC micro:bit, Cortex-M0 (armv6-m, runs on an M0+ too), picolibc"
  "mps2-an385                   board   -          -          -               -          -         1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm | Arm MPS2 AN385, Cortex-M3, picolibc"
  "mps2-an386                   board   -          -          -               -          -         1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm | Arm MPS2 AN386, Cortex-M4 with FPU, hard float, picolibc"
  "mps2-an500                   board   -          -          -               -          -         1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm | Arm MPS2 AN500, Cortex-M7, hard float, picolibc"
  "mps2-an505                   board   -          -          -               -          -         1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm | Arm MPS2 AN505, Cortex-M33 (Secure), hard float, picolibc"
  "mps3-an547                   board   -          -          -               -          -         1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm | Arm MPS3 AN547, Cortex-M55 with MVE, hard float, picolibc"
)

# Sets target_preset, target_kind, target_debian_arch, target_rpm_arch,
# target_image_platform, target_program, target_libraries, target_packages
# (a list), target_sizes (the nine values) and target_description from one
# row of the table.
macro(size_report_read_target row)
  string(REGEX REPLACE "^[^|]*\\| " "" target_description "${row}")
  string(REGEX REPLACE " *\\|.*$" "" target_sizes "${row}")
  separate_arguments(target_sizes UNIX_COMMAND "${target_sizes}")
  list(POP_FRONT target_sizes target_preset target_kind target_debian_arch target_rpm_arch
                 target_image_platform target_program target_libraries)
  list(POP_BACK target_sizes target_packages)
  string(REPLACE "," ";" target_packages "${target_packages}")
endmacro()

# As size_report_read_target, for the row of `preset`.
macro(size_report_read_preset preset)
  foreach(size_report_row IN LISTS size_report_targets)
    if(size_report_row MATCHES "^${preset} ")
      size_report_read_target("${size_report_row}")
      break()
    endif()
  endforeach()
endmacro()

# Sets `out` to the preset whose variant `preset` is (the first row of its
# Debian architecture), or to nothing where it is none.
function(size_report_variant_of preset out)
  set(${out} "" PARENT_SCOPE)
  set(first_of_arch "")
  foreach(row IN LISTS size_report_targets)
    size_report_read_target("${row}")
    if(NOT target_debian_arch STREQUAL "-" AND NOT DEFINED first_of_${target_debian_arch})
      set(first_of_${target_debian_arch} "${target_preset}")
    endif()
    if(target_preset STREQUAL preset)
      if(NOT target_debian_arch STREQUAL "-"
         AND NOT first_of_${target_debian_arch} STREQUAL preset)
        set(${out} "${first_of_${target_debian_arch}}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
endfunction()

# For a toolchain file: stops configuring where `compiler` is not installed,
# naming the Debian packages of the toolchain's row. (The target tests, in
# script mode, skip such a target instead.)
function(size_report_require_compiler compiler)
  if(CMAKE_SCRIPT_MODE_FILE)
    return()
  endif()
  find_program(SIZE_REPORT_FOUND_${compiler} NAMES "${compiler}")
  if(SIZE_REPORT_FOUND_${compiler})
    return()
  endif()
  get_filename_component(toolchain "${CMAKE_TOOLCHAIN_FILE}" NAME_WE)
  foreach(row IN LISTS size_report_targets)
    size_report_read_target("${row}")
    if(target_preset STREQUAL toolchain)
      list(JOIN target_packages " " packages)
      message(FATAL_ERROR "${toolchain}: no ${compiler} here; on Debian: apt-get install ${packages}")
    endif()
  endforeach()
  message(FATAL_ERROR "${toolchain}: no ${compiler} here")
endfunction()

# Sets `out` to whether a row of `kind` holds its sizes on this machine: a
# host row's are an x86-64 machine's.
function(size_report_sizes_hold_here kind out)
  set(hold ON)
  # (CMAKE_HOST_SYSTEM_PROCESSOR is not set in script mode.)
  cmake_host_system_information(RESULT processor QUERY OS_PLATFORM)
  if(kind STREQUAL "host" AND NOT processor MATCHES "^(x86_64|AMD64)$")
    set(hold OFF)
  endif()
  set(${out} ${hold} PARENT_SCOPE)
endfunction()

# In script mode: reads the toolchain file of `preset` under `source_dir`,
# where it has one, setting `toolchain` to it (else to ""), what the file
# sets (CMAKE_SYSTEM_NAME, CMAKE_CXX_COMPILER, CMAKE_CXX_FLAGS_INIT,
# CMAKE_CROSSCOMPILING_EMULATOR, ...) and `target_compiler` to the
# compiler's full path, or to "" where it is not installed (a macro, so that
# all of it is the caller's).
macro(size_report_load_toolchain source_dir preset)
  set(CMAKE_CROSSCOMPILING_EMULATOR "")
  unset(size_report_libraries)
  set(size_report_root_packages "")
  set(size_report_debian_root "")
  set(CMAKE_SYSTEM_NAME "${CMAKE_HOST_SYSTEM_NAME}")
  set(toolchain "${source_dir}/cmake/toolchains/${preset}.cmake")
  unset(target_compiler)
  if(EXISTS "${toolchain}")
    include("${toolchain}")
    find_program(target_compiler NAMES "${CMAKE_CXX_COMPILER}" NO_CACHE)
  else()
    set(toolchain "")
    find_program(target_compiler NAMES c++ g++ NO_CACHE)
  endif()
  if(NOT target_compiler)
    set(target_compiler "")
  endif()
endmacro()

# (Not again where a toolchain file read for a row includes the table.)
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND NOT size_report_table_listed)
  set(size_report_table_listed ON)
  set(listed "")
  string(JOIN "\t" rows preset kind debian_arch rpm_arch image_platform variant_of compiler_name compiler
         sizes_hold packages sizes emulator program libraries libraries_here root_packages debian_root)
  string(APPEND rows "\n")
  get_filename_component(size_report_source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
  foreach(row IN LISTS size_report_targets)
    size_report_read_target("${row}")
    if(ROWS)
      list(JOIN target_packages "," packages)
      size_report_variant_of("${target_preset}" variant_of)
      if(NOT variant_of)
        set(variant_of -)
      endif()
      list(JOIN target_sizes " " sizes)
      string(JOIN "\t" line "${target_preset}" "${target_kind}" "${target_debian_arch}"
             "${target_rpm_arch}" "${target_image_platform}" "${variant_of}")
      set(kind "${target_kind}")
      size_report_load_toolchain("${size_report_source_dir}" "${target_preset}")
      size_report_sizes_hold_here("${kind}" sizes_hold)
      string(JOIN "\t" line "${line}" "${CMAKE_CXX_COMPILER}" "${target_compiler}" "${sizes_hold}"
             "${packages}" "${sizes}" "${CMAKE_CROSSCOMPILING_EMULATOR}" "${target_program}"
             "${target_libraries}")
      # Where a build here takes them from: a debian row's falls back to
      # the cross copies where its root is not made.
      if(NOT DEFINED size_report_libraries)
        set(size_report_libraries "${target_libraries}")
      endif()
      list(JOIN size_report_root_packages "," root_packages)
      string(JOIN "\t" line "${line}" "${size_report_libraries}" "${root_packages}" "${size_report_debian_root}")
      # (Appended as text: a list would split the emulator's own list.)
      string(APPEND rows "${line}\n")
    elseif(NOT DEFINED KIND)
      list(APPEND listed ${target_packages})
    elseif(target_kind STREQUAL KIND)
      list(APPEND listed "${target_preset}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES listed)
  list(JOIN listed "\n" listed)
  if(ROWS)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${rows}")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${listed}")
  endif()
endif()
