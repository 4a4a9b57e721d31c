# The licences of the libraries a program takes in when linked statically,
# as SPDX expressions. Debian's copyright files of glibc and GCC are not
# machine-readable, so the expressions are ours, each row naming the Debian
# release, the Debian source package, the packages (native or cross, a
# dpkg-query pattern) whose copyright file it was read from, and that file's
# sha256: a copyright file that changes matches no row, so its library's
# licence falls back to Debian's text (LicenseRef-Debian-<source>), saying
# so, rather than keeping a reading of an older file. Where an expression
# cannot say all that a file says, the row's expression is that LicenseRef.
#
#   Debian-release  source  packages  copyright-sha256 | SPDX expression
set(size_report_library_licences
  "12 glibc                   libc6-dev                        40c7e1f2118531f038ca22999bd976901254e1bc5cd1b0f0211bdd064c599987 | LGPL-2.1-or-later"
  "12 glibc                   libc6-dev-*-cross                40c7e1f2118531f038ca22999bd976901254e1bc5cd1b0f0211bdd064c599987 | LGPL-2.1-or-later"
  "12 gcc-12                  lib*-12-dev                      da8191658b3452ce9caf31638ba61dab31a38c619fa39df119812e050f592fd3 | GPL-3.0-or-later WITH GCC-exception-3.1"
  "12 gcc-12                  lib*-12-dev-*-cross              da8191658b3452ce9caf31638ba61dab31a38c619fa39df119812e050f592fd3 | GPL-3.0-or-later WITH GCC-exception-3.1"
  "12 gcc-12                  g*-mingw-w64-*-win32             a481f772f7a53335f13b32c6c54eb1c8577ce97704edd3757ab7ed4287a8e96a | GPL-3.0-or-later WITH GCC-exception-3.1"
  "12 mingw-w64               mingw-w64-*-dev                  f27a58667538b6913ea23cb9e07e270922761ebf7c22d94bda7f819aaf08ea08 | LicenseRef-Debian-mingw-w64"
  "12 llvm-toolchain-14       lib*-14-dev,lib*-14-dev-wasm32   dc2a171c75ca72818f7f4312602f27cb0e4bf6d010a86e7073a3797cb228ddff | Apache-2.0 WITH LLVM-exception"
  "12 wasi-libc               wasi-libc                        ecc6414966fe09222a009e99bd3a62fabbf24f0518961afd9ac5079f0ef58b37 | LicenseRef-Debian-wasi-libc"
  "12 gcc-arm-none-eabi       gcc-arm-none-eabi                ba40708beab7133c5b5bc25f28b4fc677617aabdb1368c1889b859b335edf0a1 | GPL-3.0-or-later WITH GCC-exception-3.1"
  "12 libstdc++-arm-none-eabi libstdc++-arm-none-eabi-picolibc 3b7987047d8ba1d4b1e01dcc8cc73583db32822bb991921fade91333d64ef68e | GPL-3.0-or-later WITH GCC-exception-3.1"
  "12 picolibc                picolibc-arm-none-eabi           69d9dccb7670618e59f1d752f913869e722df6536777f34f6e4ee9caaedbb7e3 | LicenseRef-Debian-picolibc"
)

# Sets licence_release, licence_source, licence_patterns (a list),
# licence_sha256 and licence_expression from one row of the table.
macro(size_report_read_licence row)
  string(REGEX REPLACE "^[^|]*\\| " "" licence_expression "${row}")
  string(REGEX REPLACE " *\\|.*$" "" licence_fields "${row}")
  separate_arguments(licence_fields UNIX_COMMAND "${licence_fields}")
  list(POP_FRONT licence_fields licence_release licence_source licence_patterns licence_sha256)
  string(REPLACE "," ";" licence_patterns "${licence_patterns}")
endmacro()

# The LicenseRef that stands for Debian's copyright file of `source`.
function(size_report_debian_licence_ref source out)
  string(REGEX REPLACE "[^A-Za-z0-9.-]" "-" ref "LicenseRef-Debian-${source}")
  set(${out} "${ref}" PARENT_SCOPE)
endfunction()

# Sets `out` to the SPDX expression of the Debian source package `source`,
# whose code came from the packages `holders` (a list of package names,
# installed here or, where `root` names one, in that root of Debian's
# packages), and `matched` to whether the copyright files of those holders that are
# about it match rows of this Debian release (a holder whose file is another
# row's source's, as a cross C library's that names GCC in its Built-Using,
# tells nothing of this one); where they do not, `out` is Debian's text's
# LicenseRef. Sets `copyright_file` to the copyright file of the first holder
# about it (else of the first holder), whose text that LicenseRef stands for.
function(size_report_licence_of source holders root out matched copyright_file)
  # (Read by hand: cmake_host_system_information reads it from CMake 3.22.)
  set(distribution_id "")
  set(release "")
  if(EXISTS /etc/os-release)
    file(STRINGS /etc/os-release os_release REGEX "^(ID|VERSION_ID)=")
    foreach(line IN LISTS os_release)
      string(REGEX REPLACE "^[A-Z_]+=\"?([^\"]*)\"?$" "\\1" value "${line}")
      if(line MATCHES "^ID=")
        set(distribution_id "${value}")
      else()
        set(release "${value}")
      endif()
    endforeach()
  endif()
  set(expressions "")
  set(all_matched ON)
  list(GET holders 0 read_from)
  set(read_own OFF)
  foreach(holder IN LISTS holders)
    set(own "")
    set(other "")
    set(copyright "${root}/usr/share/doc/${holder}/copyright")
    if(distribution_id STREQUAL "debian" AND EXISTS "${copyright}")
      file(SHA256 "${copyright}" digest)
      foreach(row IN LISTS size_report_library_licences)
        size_report_read_licence("${row}")
        if(NOT licence_release STREQUAL release OR NOT licence_sha256 STREQUAL digest)
          continue()
        endif()
        foreach(pattern IN LISTS licence_patterns)
          # A dpkg-query pattern is a shell glob over the package name.
          string(REGEX REPLACE "([][.+^$()|\\])" "\\\\\\1" regex "${pattern}")
          string(REPLACE "*" ".*" regex "${regex}")
          if(holder MATCHES "^${regex}$" AND licence_source STREQUAL source)
            set(own "${licence_expression}")
          elseif(holder MATCHES "^${regex}$")
            set(other ON)
          endif()
        endforeach()
      endforeach()
    endif()
    if(NOT other AND NOT read_own)
      set(read_from "${holder}")
      set(read_own ON)
    endif()
    if(own)
      list(APPEND expressions "${own}")
    elseif(NOT other)
      set(all_matched OFF)
    endif()
  endforeach()
  set(${copyright_file} "${root}/usr/share/doc/${read_from}/copyright" PARENT_SCOPE)
  list(REMOVE_DUPLICATES expressions)
  list(LENGTH expressions count)
  if(all_matched AND count EQUAL 1)
    set(${out} "${expressions}" PARENT_SCOPE)
    set(${matched} ON PARENT_SCOPE)
  else()
    size_report_debian_licence_ref("${source}" ref)
    set(${out} "${ref}" PARENT_SCOPE)
    set(${matched} OFF PARENT_SCOPE)
  endif()
endfunction()
