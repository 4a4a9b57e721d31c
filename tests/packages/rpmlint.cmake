# Makes the .rpm of the build in BINARY_DIR and fails on any error or warning
# rpmlint finds in it but the missing signature (releases are signed, if at
# all, by whoever publishes them); skips where rpmbuild or rpmlint is missing.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip("rpm rpmlint" rpmbuild rpmlint)
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_CPACK_COMMAND}" -G RPM -C "${CONFIG}" -B "${WORK_DIR}"
  WORKING_DIRECTORY "${BINARY_DIR}"
  COMMAND_ERROR_IS_FATAL ANY
  OUTPUT_QUIET
)
file(GLOB rpm "${WORK_DIR}/*.rpm")
# rpmlint writes rpm's database and its own settings into the home: a home
# of its own, not the user's.
set(home "${WORK_DIR}/home")
file(MAKE_DIRECTORY "${home}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "XDG_CACHE_HOME=${home}/.cache"
          "${rpmlint}" -c "${SOURCE_DIR}/cmake/packaging/rpm/rpmlint.toml" ${rpm}
  OUTPUT_VARIABLE findings
  ERROR_VARIABLE findings
)
message("${findings}")
string(REGEX MATCHALL "[^\n]*: [EW]: [^\n]*" faults "${findings}")
list(FILTER faults EXCLUDE REGEX ": E: no-signature$")
if(faults OR NOT findings MATCHES "1 packages and 0 specfiles checked")
  message(FATAL_ERROR "rpmlint finds errors or warnings in ${rpm}")
endif()
