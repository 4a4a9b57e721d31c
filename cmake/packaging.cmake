# `cpack` in a build folder makes a .tar.gz and a .deb of what `cmake
# --install` installs, named and marked for the target the build is for.

set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
set(CPACK_PACKAGE_CONTACT "size-report maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_STRIP_FILES ON)

# CPack would mark the .deb with the build machine's architecture; a cross
# build needs the target's. Debian's multiarch tuple names it.
set(debian_architectures
  x86_64-linux-gnu=amd64 i386-linux-gnu=i386 aarch64-linux-gnu=arm64
  arm-linux-gnueabihf=armhf arm-linux-gnueabi=armel powerpc64le-linux-gnu=ppc64el
  powerpc-linux-gnu=powerpc riscv64-linux-gnu=riscv64 s390x-linux-gnu=s390x
)
foreach(entry IN LISTS debian_architectures)
  if(entry MATCHES "^${CMAKE_LIBRARY_ARCHITECTURE}=(.+)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  message(WARNING "No Debian architecture known for '${CMAKE_LIBRARY_ARCHITECTURE}'; set CPACK_DEBIAN_PACKAGE_ARCHITECTURE for the .deb")
endif()

# A static size-report needs nothing installed beside it; a dynamic one needs
# the C++ runtime it was linked against, which dpkg-shlibdeps can work out for
# a native build.
if(NOT size_report_linked_statically AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
