# This machine with clang and LLVM's libc++ in place of libstdc++ (on Debian
# 12 and 13 alike: clang, libc++-dev and libc++abi-dev).
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT -stdlib=libc++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -stdlib=libc++)
# llvm-strip 14 fails on the static program; binutils' strip does not.
find_program(CMAKE_STRIP NAMES strip)
