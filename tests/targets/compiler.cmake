# Prints the compiler the target's toolchain file names and, after a tab,
# its full path, empty where it is not installed: for configuring, which
# tells then which targets' tests will skip for want of their toolchain.
#   cmake -D SOURCE_DIR=... -D PRESET=... -P compiler.cmake
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
load_toolchain()
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${CMAKE_CXX_COMPILER}\t${target_compiler}")
