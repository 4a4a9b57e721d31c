# This machine with g++ and libstdc++'s older, copy-on-write std::string, the
# one from before GCC 5 that some distributions and libraries still build with.
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CXX_FLAGS_INIT -D_GLIBCXX_USE_CXX11_ABI=0)
