# CMake has no platform file for WASI; this one, found through the module path
# the wasm32-wasi toolchain file sets, tells it what it needs to know.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
