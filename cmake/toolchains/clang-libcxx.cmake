# This machine with clang and LLVM's libc++ in place of libstdc++ (the
# Debian packages: its row of cmake/targets/table.cmake).
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
# llvm-strip 14 fails on the static program; binutils' strip does not.
find_program(CMAKE_STRIP NAMES strip)
