# Run by cpack (3.19 or later) on each package it has made, before the
# checksums: a .deb's members are written anew with GNU ar's deterministic
# mode, which gives each the same rights, owner and time whatever the
# builder's umask and user (CPack's own take the umask's rights).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(members "${package}.members")
  file(REMOVE_RECURSE "${members}")
  file(MAKE_DIRECTORY "${members}")
  execute_process(COMMAND "${CPACK_SIZE_REPORT_AR}" x "${package}"
                  WORKING_DIRECTORY "${members}" COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB data_member RELATIVE "${members}" "${members}/data.tar.*")
  file(GLOB control_member RELATIVE "${members}" "${members}/control.tar.*")
  file(REMOVE "${package}")
  execute_process(COMMAND "${CPACK_SIZE_REPORT_AR}" rcD "${package}" debian-binary ${control_member} ${data_member}
                  WORKING_DIRECTORY "${members}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${members}")
endforeach()
