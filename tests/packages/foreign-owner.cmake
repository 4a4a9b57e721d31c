# A checkout owned by another user, which git refuses to read, is no tree
# without history: configuring it as root must stop, saying why and what to
# do, rather than date the packages 1970 and pack whatever the folder holds.
# Needs root, to give the clone to another user; skips otherwise.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()
tools_or_skip(coreutils id chown)
execute_process(COMMAND "${id}" -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  skip_check("giving a checkout to another user needs root")
endif()
execute_process(COMMAND "${git}" config --global --get-all safe.directory
                OUTPUT_VARIABLE safe_directories)
if(safe_directories MATCHES "(^|\n)\\*(\n|$)")
  skip_check("git's safe.directory lets root read every checkout here")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
set(source "${WORK_DIR}/source")
clone_working_tree("${source}")
execute_process(COMMAND "${chown}" -R nobody "${source}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${WORK_DIR}/build"
  RESULT_VARIABLE configure_result
  OUTPUT_VARIABLE configure_output
  ERROR_VARIABLE configure_output
)
# Root's files go before the verdict: the build folder may be a user's.
file(REMOVE_RECURSE "${WORK_DIR}")
string(REGEX REPLACE "[ \n]+" " " said "${configure_output}")
if(configure_result EQUAL 0 OR NOT said MATCHES "git cannot read the checkout .*safe\\.directory")
  message(FATAL_ERROR "configuring a checkout owned by another user gave status "
                      "${configure_result}:\n${configure_output}")
endif()
message("configuring a checkout owned by another user stops, saying why:\n${configure_output}")
