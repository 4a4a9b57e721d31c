# What the packaging hooks do to the files of a package.

# Sets `out` to `path` with the characters that file(GLOB) reads as a
# pattern ([, ], *, ?) made literal, so that a folder named "[b]" is globbed
# as itself.
function(size_report_glob_escape path out)
  string(REGEX REPLACE "([][*?])" "[\\1]" escaped "${path}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# Sets `out` to the paths under `folder` (with all they hold, folders too).
function(size_report_files_under folder out)
  size_report_glob_escape("${folder}" escaped)
  file(GLOB_RECURSE paths LIST_DIRECTORIES true "${escaped}/*")
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# Gives everything under `folder`, and the folder itself, the rights a
# package's files have whatever the builder's umask: folders 0755, programs
# (in a bin/ folder) 0755, every other file 0644.
function(size_report_set_package_rights folder)
  size_report_files_under("${folder}" paths)
  list(APPEND paths "${folder}")
  foreach(path IN LISTS paths)
    if(IS_DIRECTORY "${path}" OR path MATCHES "/bin/[^/]+$")
      file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                        WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endfunction()
