# The source date dates everything the build and the packages hold. It is
# read at configure, build and packaging time alike, so that a new commit
# re-dates the next build and package without a reconfigure.

# Sets `out` to whether `source_dir` is the top of a git work tree of its own,
# not a tree unpacked inside some other repository. A work tree that git
# refuses to read (one owned by another user, say) stops with git's reason:
# taken for a tree without history, it would be dated 1970 and packed with
# whatever else its folder holds.
function(size_report_is_own_git_tree source_dir git out)
  set(own OFF)
  if(git)
    execute_process(
      COMMAND "${git}" rev-parse --show-toplevel
      WORKING_DIRECTORY "${source_dir}"
      RESULT_VARIABLE git_result
      OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_VARIABLE git_error ERROR_STRIP_TRAILING_WHITESPACE
    )
    if(NOT git_result EQUAL 0 AND EXISTS "${source_dir}/.git")
      string(REGEX REPLACE "\n.*" "" git_error "${git_error}")
      message(FATAL_ERROR
        "size-report: git cannot read the checkout ${source_dir} (${git_error}), so its commit and "
        "date are unknown: build as the checkout's owner, or let git read it with "
        "git config --global --add safe.directory '${source_dir}'")
    endif()
    get_filename_component(git_top "${git_top}" REALPATH)
    get_filename_component(source_top "${source_dir}" REALPATH)
    if(git_result EQUAL 0 AND git_top STREQUAL source_top)
      set(own ON)
    endif()
  endif()
  set(${out} ${own} PARENT_SCOPE)
endfunction()

# Sets `out` to the source date, in seconds since 1970-01-01 UTC:
# - SOURCE_DATE_EPOCH, where the environment gives it a value (an empty one
#   counts as unset; anything but digits stops, naming it);
# - otherwise the time of the commit `source_dir` is at, where it is its own
#   git work tree;
# - otherwise the commit time that `git archive` wrote into cmake/commit-time
#   (a source package's tree);
# - otherwise 0 (1970-01-01).
function(size_report_source_date_epoch source_dir git out)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$" OR "$ENV{SOURCE_DATE_EPOCH}" GREATER 4294967295)
      message(FATAL_ERROR "size-report: SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a "
                          "count of seconds since 1970-01-01 UTC up to 4294967295 (2106), which every "
                          "package's format can hold; set it to one, or unset it")
    endif()
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  set(epoch "")
  size_report_is_own_git_tree("${source_dir}" "${git}" own_tree)
  if(own_tree)
    # (A user's log.showSignature would put gpg's answer before the time.)
    execute_process(
      COMMAND "${git}" log -1 --no-show-signature --format=%ct
      WORKING_DIRECTORY "${source_dir}"
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    )
  elseif(EXISTS "${source_dir}/cmake/commit-time")
    file(STRINGS "${source_dir}/cmake/commit-time" epoch LIMIT_COUNT 1)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch 0)
  elseif(epoch GREATER 4294967295)
    # (rpm's build time, say, would wrap round to 1970 and on.)
    message(FATAL_ERROR "size-report: the commit's time, ${epoch}, is after 2106-02-07, which not every "
                        "package's format can hold: set SOURCE_DATE_EPOCH to the date to give the build")
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
