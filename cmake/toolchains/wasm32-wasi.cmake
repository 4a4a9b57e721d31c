# The wasm32-wasi row of cmake/targets/table.cmake: clang with LLVM's libc++
# for WebAssembly with WASI. The .wasm runs here under node 18 or later,
# through the runner in run/ (node 18 wants the flag for WASI; later ones
# accept it).
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")

# The distribution's default clang first, then the newest of those installed.
find_program(SIZE_REPORT_WASI_CLANG NAMES clang++ clang++-21 clang++-20 clang++-19 clang++-18
             clang++-17 clang++-16 clang++-15 clang++-14)
if(SIZE_REPORT_WASI_CLANG)
  set(CMAKE_CXX_COMPILER "${SIZE_REPORT_WASI_CLANG}")
else()
  set(CMAKE_CXX_COMPILER clang++)
  include("${CMAKE_CURRENT_LIST_DIR}/../targets/table.cmake")
  size_report_require_compiler(clang++)
endif()
# GNU strip cannot read WebAssembly; LLVM's can, and packing needs it.
string(REGEX MATCH "[0-9]+$" clang_version "${CMAKE_CXX_COMPILER}")
find_program(SIZE_REPORT_WASI_STRIP NAMES llvm-strip-${clang_version} llvm-strip)
if(SIZE_REPORT_WASI_STRIP)
  set(CMAKE_STRIP "${SIZE_REPORT_WASI_STRIP}" CACHE FILEPATH "The WebAssembly program's strip")
else()
  set(size_report_missing_strip "llvm-strip (on Debian: apt-get install llvm)")
  message(WARNING "wasm32-wasi: no ${size_report_missing_strip} here, which packing the program needs")
endif()
# WASI's libc++ comes without the runtime for C++ exceptions (Debian 13's
# fails to link code that may throw), and the program throws none.
set(CMAKE_CXX_FLAGS_INIT "--target=wasm32-wasi -fno-exceptions")
set(CMAKE_CROSSCOMPILING_EMULATOR
  node --no-warnings --experimental-wasi-unstable-preview1 "${CMAKE_CURRENT_LIST_DIR}/run/wasi-run.mjs")
