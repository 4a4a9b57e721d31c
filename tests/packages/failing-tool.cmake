# A packing tool that fails must fail cpack and leave neither package nor
# checksum behind: here a tar that answers --version and --extract as GNU
# tar does, but cannot --create (as on a full disk). Skips where there is no
# tar to stand in front of.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip(tar tar)
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/bin")
file(WRITE "${WORK_DIR}/bin/tar" "#!/bin/sh
case \" $* \" in
  *' --create '*) echo 'tar: cannot write the archive' >&2; exit 2 ;;
esac
exec '${tar}' \"$@\"
")
file(CHMOD "${WORK_DIR}/bin/tar" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{PATH} "${WORK_DIR}/bin:$ENV{PATH}")
execute_process(
  COMMAND "${CMAKE_CPACK_COMMAND}" -G TGZ -C "${CONFIG}" -B "${WORK_DIR}/out"
  WORKING_DIRECTORY "${BINARY_DIR}"
  RESULT_VARIABLE cpack_result
  OUTPUT_VARIABLE cpack_output
  ERROR_VARIABLE cpack_output
)
file(GLOB left "${WORK_DIR}/out/*.tar.gz" "${WORK_DIR}/out/*.sha256")
if(cpack_result EQUAL 0 OR left)
  message(FATAL_ERROR "with a tar that cannot create archives, cpack gave status ${cpack_result} "
                      "and left [${left}]:\n${cpack_output}")
endif()
message("with a tar that cannot create archives, cpack fails and leaves no package:\n${cpack_output}")
