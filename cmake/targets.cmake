# The targets size-report is built and tested for, one row each:
#
#   preset  Debian-architecture  Debian-packages  char bool int float double short long string length
#
# "release" is this machine's own compiler; every other preset is named after
# its file in cmake/toolchains/. The Debian architecture (- for none) marks a
# cross build's .deb; the packages (comma-separated, the same names on Debian
# 12 and 13) are what building and running it here needs; the sizes are the
# report the tests expect. The presets, the README's table of targets and CI's
# installs follow from this table, or are checked against it by the tests.
# The three rows for this machine hold these sizes on an x86-64 host only.
#
# Run as a script (cmake -P cmake/targets.cmake), it prints every package the
# rows name, one a line.
set(size_report_targets
  "release                       amd64      g++                                    1 1 4 4 8 2 8 32 1"
  "clang-libcxx                  amd64      clang,libc++-dev,libc++abi-dev         1 1 4 4 8 2 8 24 1"
  "gcc-old-string-abi            amd64      g++                                    1 1 4 4 8 2 8 8 1"
  "i686-linux-gnu                i386       g++-i686-linux-gnu,qemu-user           1 1 4 4 8 2 4 24 1"
  "aarch64-linux-gnu             arm64      g++-aarch64-linux-gnu,qemu-user        1 1 4 4 8 2 8 32 1"
  "arm-linux-gnueabihf           armhf      g++-arm-linux-gnueabihf,qemu-user      1 1 4 4 8 2 4 24 1"
  "arm-linux-gnueabi             armel      g++-arm-linux-gnueabi,qemu-user        1 1 4 4 8 2 4 24 1"
  "s390x-linux-gnu               s390x      g++-s390x-linux-gnu,qemu-user          1 1 4 4 8 2 8 32 1"
  "powerpc64le-linux-gnu         ppc64el    g++-powerpc64le-linux-gnu,qemu-user    1 1 4 4 8 2 8 32 1"
  "powerpc64-linux-gnu           ppc64      g++-powerpc64-linux-gnu,qemu-user      1 1 4 4 8 2 8 32 1"
  "powerpc-linux-gnu             powerpc    g++-powerpc-linux-gnu,qemu-user        1 1 4 4 8 2 4 24 1"
  "riscv64-linux-gnu             riscv64    g++-riscv64-linux-gnu,qemu-user        1 1 4 4 8 2 8 32 1"
  "mips-linux-gnu                mips       g++-mips-linux-gnu,qemu-user           1 1 4 4 8 2 4 24 1"
  "mipsel-linux-gnu              mipsel     g++-mipsel-linux-gnu,qemu-user         1 1 4 4 8 2 4 24 1"
  "mips64-linux-gnuabi64         mips64     g++-mips64-linux-gnuabi64,qemu-user    1 1 4 4 8 2 8 32 1"
  "mips64el-linux-gnuabi64       mips64el   g++-mips64el-linux-gnuabi64,qemu-user  1 1 4 4 8 2 8 32 1"
  "mipsisa32r6el-linux-gnu       mipsr6el   g++-mipsisa32r6el-linux-gnu,qemu-user  1 1 4 4 8 2 4 24 1"
  "mipsisa64r6el-linux-gnuabi64  mips64r6el g++-mipsisa64r6el-linux-gnuabi64,qemu-user 1 1 4 4 8 2 8 32 1"
  "sparc64-linux-gnu             sparc64    g++-sparc64-linux-gnu,qemu-user        1 1 4 4 8 2 8 32 1"
  "hppa-linux-gnu                hppa       g++-hppa-linux-gnu,qemu-user           1 1 4 4 8 2 4 24 1"
  "m68k-linux-gnu                m68k       g++-m68k-linux-gnu,qemu-user           1 1 4 4 8 2 4 24 1"
  "alpha-linux-gnu               alpha      g++-alpha-linux-gnu,qemu-user          1 1 4 4 8 2 8 32 1"
  "x86_64-w64-mingw32            -          g++-mingw-w64-x86-64,wine,wine64       1 1 4 4 8 2 4 32 1"
  "i686-w64-mingw32              -          g++-mingw-w64-i686,wine,wine32:i386    1 1 4 4 8 2 4 24 1"
  "wasm32-wasi                   -          clang,lld,libc++-dev-wasm32,libclang-rt-dev-wasm32,nodejs 1 1 4 4 8 2 4 12 1"
  "microbit                      -          gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm 1 1 4 4 8 2 4 24 1"
  "mps2-an385                    -          gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm 1 1 4 4 8 2 4 24 1"
  "mps2-an386                    -          gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm 1 1 4 4 8 2 4 24 1"
  "mps2-an500                    -          gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm 1 1 4 4 8 2 4 24 1"
  "mps2-an505                    -          gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm 1 1 4 4 8 2 4 24 1"
  "mps3-an547                    -          gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm 1 1 4 4 8 2 4 24 1"
)

# Sets target_preset, target_debian_arch, target_packages (a list) and
# target_sizes (the nine values) from one row of the table.
macro(size_report_read_target row)
  separate_arguments(target_sizes UNIX_COMMAND "${row}")
  list(POP_FRONT target_sizes target_preset target_debian_arch target_packages)
  string(REPLACE "," ";" target_packages "${target_packages}")
endmacro()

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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(all_packages "")
  foreach(row IN LISTS size_report_targets)
    size_report_read_target("${row}")
    list(APPEND all_packages ${target_packages})
  endforeach()
  list(REMOVE_DUPLICATES all_packages)
  list(JOIN all_packages "\n" all_packages)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${all_packages}")
endif()
