# Gives everything under `folder`, and the folder itself, the rights a
# package's files have whatever the builder's umask: folders 0755, programs
# (in a bin/ folder) 0755, every other file 0644.
function(size_report_set_package_rights folder)
  file(GLOB_RECURSE paths LIST_DIRECTORIES true "${folder}/*")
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
