# A toolchain file of a user's own that calls its target Generic, as many
# bare-metal and WebAssembly ones do, gets no board streams of ours unless it
# asks for them: clang for wasm32-wasi written that way builds the program,
# which prints the table's report under the target's emulator. A phase of
# wasm32-wasi, after its probe.
#   cmake -D WORK_DIR=... -D GENERATOR=... -D "EXPECTED=<nine values>" -P own-generic-toolchain.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_earlier_phases(probed)

set(work "${WORK_DIR}/own-generic-toolchain")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/generic-wasm.cmake" "set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER [==[${target_compiler}]==])
set(CMAKE_CXX_COMPILER [==[${target_compiler}]==])
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)
")
build_as_a_user("${SOURCE_DIR}" "${work}/build" -G "${GENERATOR}"
                "--toolchain=${work}/generic-wasm.cmake" -DCMAKE_BUILD_TYPE=Release)
expected_report("${EXPECTED}" expected)
execute_process(
  COMMAND ${target_emulator} "${work}/build/size-report"
  RESULT_VARIABLE run_result
  OUTPUT_VARIABLE report
  ERROR_VARIABLE run_errors
)
if(NOT run_result EQUAL 0 OR NOT report STREQUAL expected)
  message(FATAL_ERROR "built with a Generic toolchain of one's own, exit status ${run_result}, "
                      "standard error [${run_errors}]\nexpected report:\n${expected}\ngot:\n${report}")
endif()
message("built with a Generic toolchain of one's own for wasm32-wasi, the report as expected")
