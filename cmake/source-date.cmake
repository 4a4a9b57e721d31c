# Sets `out` to whether `source_dir` is the top of a git work tree of its own,
# not a tree unpacked inside some other repository.
function(size_report_is_own_git_tree source_dir git out)
  set(own OFF)
  if(git)
    execute_process(
      COMMAND "${git}" rev-parse --show-toplevel
      WORKING_DIRECTORY "${source_dir}"
      OUTPUT_VARIABLE git_top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    )
    get_filename_component(git_top "${git_top}" REALPATH)
    get_filename_component(source_top "${source_dir}" REALPATH)
    if(git_top STREQUAL source_top)
      set(own ON)
    endif()
  endif()
  set(${out} ${own} PARENT_SCOPE)
endfunction()

# Sets `out` to the time that dates everything the build and the packages
# hold: SOURCE_DATE_EPOCH when the environment sets it, otherwise the time of
# the commit `source_dir` is at (where it is its own git work tree),
# otherwise 0 (1970-01-01).
# Read at configure, build and packaging time alike, so that a new commit
# re-dates the next build and package without a reconfigure.
function(size_report_source_date_epoch source_dir git out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  set(epoch "")
  size_report_is_own_git_tree("${source_dir}" "${git}" own_tree)
  if(own_tree)
    execute_process(
      COMMAND "${git}" log -1 --format=%ct
      WORKING_DIRECTORY "${source_dir}"
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
    )
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch 0)
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()
