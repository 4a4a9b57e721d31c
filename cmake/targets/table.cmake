# The targets size-report is built and tested for, one row each:
#
#   preset  Debian-architecture  RPM-architecture
#   char bool int float double short long string length  Debian-packages
#
# "release" is this machine's own compiler; every other preset is named after
# its file in cmake/toolchains/. The Debian and RPM architectures (- for
# none) mark a cross build's .deb and .rpm; the sizes are the report the
# tests expect; the Debian packages (comma-separated, the same names on
# Debian 12 and 13) are what building and running it here needs. The presets, the README's table of targets and CI's
# installs follow from this table, or are checked against it by the tests.
# The three rows for this machine hold these sizes on an x86-64 host only.
#
# Run as a script (cmake -P cmake/targets/table.cmake), it prints every package the
# rows name, one a line.
set(size_report_targets
  "release                       amd64      x86_64     1 1 4 4 8 2 8 32 1 g++"
  "clang-libcxx                  amd64      x86_64     1 1 4 4 8 2 8 24 1 clang,libc++-dev,libc++abi-dev"
  "gcc-old-string-abi            amd64      x86_64     1 1 4 4 8 2 8 8 1  g++"
  "i686-linux-gnu                i386       i686       1 1 4 4 8 2 4 24 1 g++-i686-linux-gnu,qemu-user"
  "aarch64-linux-gnu             arm64      aarch64    1 1 4 4 8 2 8 32 1 g++-aarch64-linux-gnu,qemu-user"
  "arm-linux-gnueabihf           armhf      armv7hl    1 1 4 4 8 2 4 24 1 g++-arm-linux-gnueabihf,qemu-user"
  "arm-linux-gnueabi             armel      armv5tel   1 1 4 4 8 2 4 24 1 g++-arm-linux-gnueabi,qemu-user"
  "s390x-linux-gnu               s390x      s390x      1 1 4 4 8 2 8 32 1 g++-s390x-linux-gnu,qemu-user"
  "powerpc64le-linux-gnu         ppc64el    ppc64le    1 1 4 4 8 2 8 32 1 g++-powerpc64le-linux-gnu,qemu-user"
  "powerpc64-linux-gnu           ppc64      ppc64      1 1 4 4 8 2 8 32 1 g++-powerpc64-linux-gnu,qemu-user"
  "powerpc-linux-gnu             powerpc    ppc        1 1 4 4 8 2 4 24 1 g++-powerpc-linux-gnu,qemu-user"
  "riscv64-linux-gnu             riscv64    riscv64    1 1 4 4 8 2 8 32 1 g++-riscv64-linux-gnu,qemu-user"
  "mips-linux-gnu                mips       mips       1 1 4 4 8 2 4 24 1 g++-mips-linux-gnu,qemu-user"
  "mipsel-linux-gnu              mipsel     mipsel     1 1 4 4 8 2 4 24 1 g++-mipsel-linux-gnu,qemu-user"
  "mips64-linux-gnuabi64         mips64     mips64     1 1 4 4 8 2 8 32 1 g++-mips64-linux-gnuabi64,qemu-user"
  "mips64el-linux-gnuabi64       mips64el   mips64el   1 1 4 4 8 2 8 32 1 g++-mips64el-linux-gnuabi64,qemu-user"
  "mipsisa32r6el-linux-gnu       mipsr6el   mipsr6el   1 1 4 4 8 2 4 24 1 g++-mipsisa32r6el-linux-gnu,qemu-user"
  "mipsisa64r6el-linux-gnuabi64  mips64r6el mips64r6el 1 1 4 4 8 2 8 32 1 g++-mipsisa64r6el-linux-gnuabi64,qemu-user"
  "sparc64-linux-gnu             sparc64    sparc64    1 1 4 4 8 2 8 32 1 g++-sparc64-linux-gnu,qemu-user"
  "hppa-linux-gnu                hppa       hppa       1 1 4 4 8 2 4 24 1 g++-hppa-linux-gnu,qemu-user"
  "m68k-linux-gnu                m68k       m68k       1 1 4 4 8 2 4 24 1 g++-m68k-linux-gnu,qemu-user"
  "alpha-linux-gnu               alpha      alpha      1 1 4 4 8 2 8 32 1 g++-alpha-linux-gnu,qemu-user"
  "x86_64-w64-mingw32            -          -          1 1 4 4 8 2 4 32 1 g++-mingw-w64-x86-64,wine,wine64"
  "i686-w64-mingw32              -          -          1 1 4 4 8 2 4 24 1 g++-mingw-w64-i686,wine,wine32:i386"
  "wasm32-wasi                   -          -          1 1 4 4 8 2 4 12 1 clang,lld,libc++-dev-wasm32,libclang-rt-dev-wasm32,nodejs"
  "microbit                      -          -          1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm"
  "mps2-an385                    -          -          1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm"
  "mps2-an386                    -          -          1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm"
  "mps2-an500                    -          -          1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm"
  "mps2-an505                    -          -          1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm"
  "mps3-an547                    -          -          1 1 4 4 8 2 4 24 1 gcc-arm-none-eabi,picolibc-arm-none-eabi,libstdc++-arm-none-eabi-picolibc,qemu-system-arm"
)

# Sets target_preset, target_debian_arch, target_rpm_arch, target_packages (a
# list) and target_sizes (the nine values) from one row of the table.
macro(size_report_read_target row)
  separate_arguments(target_sizes UNIX_COMMAND "${row}")
  list(POP_FRONT target_sizes target_preset target_debian_arch target_rpm_arch)
  list(POP_BACK target_sizes target_packages)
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
