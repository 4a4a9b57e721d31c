# What the package checks share.

# Sets `tracked` to the files git tracks in SOURCE_DIR, sorted, and `git` to
# the git program; where SOURCE_DIR is not a git work tree, ends the calling
# script as a skipped check (a macro, so that its return() is the caller's).
macro(tracked_files_or_skip)
  find_program(git git NO_CACHE)
  if(git)
    execute_process(
      COMMAND "${git}" ls-files
      WORKING_DIRECTORY "${SOURCE_DIR}"
      RESULT_VARIABLE git_result
      OUTPUT_VARIABLE tracked
      ERROR_QUIET
    )
  endif()
  if(NOT git OR NOT git_result EQUAL 0)
    message("size-report check skipped: ${SOURCE_DIR} is not a git work tree")
    return()
  endif()
  string(REGEX REPLACE "\n$" "" tracked "${tracked}")
  string(REPLACE "\n" ";" tracked "${tracked}")
  list(SORT tracked)
endmacro()

# Fails unless `package` has a checksum file beside it that holds its SHA-256
# in the format `sha256sum -c` reads.
function(check_checksum_file package)
  set(checksum_file "${package}.sha256")
  if(NOT EXISTS "${checksum_file}")
    message(FATAL_ERROR "no checksum file beside ${package}")
  endif()
  file(SHA256 "${package}" digest)
  file(READ "${checksum_file}" checksum)
  get_filename_component(name "${package}" NAME)
  if(NOT checksum STREQUAL "${digest}  ${name}\n")
    message(FATAL_ERROR "${checksum_file} reads [${checksum}], not the package's ${digest}")
  endif()
endfunction()
