# A packing tool that fails must fail cpack and leave no package with a
# checksum file that verifies, neither its own nor one of an earlier run
# that would now look current: here, after a good cpack of every kind, a tar
# that answers --version and --extract as GNU tar does, but cannot --create
# (as on a full disk). Skips where there is no tar to stand in front of.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tools_or_skip(tar tar)
file(REMOVE_RECURSE "${WORK_DIR}")
set(out "${WORK_DIR}/out")
execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -C "${CONFIG}" -B "${out}"
                WORKING_DIRECTORY "${BINARY_DIR}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB earlier "${out}/*.sha256")
list(LENGTH earlier earlier_count)
if(earlier_count LESS 2)
  message(FATAL_ERROR "the good cpack made only [${earlier}]")
endif()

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
  COMMAND "${CMAKE_CPACK_COMMAND}" -C "${CONFIG}" -B "${out}"
  WORKING_DIRECTORY "${BINARY_DIR}"
  RESULT_VARIABLE cpack_result
  OUTPUT_VARIABLE cpack_output
  ERROR_VARIABLE cpack_output
)
file(GLOB checksum_files "${out}/*.sha256")
set(verifying "")
foreach(checksum_file IN LISTS checksum_files)
  string(REGEX REPLACE "\\.sha256$" "" package "${checksum_file}")
  if(EXISTS "${package}")
    file(SHA256 "${package}" digest)
    file(READ "${checksum_file}" checksum)
    if(checksum MATCHES "^${digest} ")
      list(APPEND verifying "${package}")
    endif()
  endif()
endforeach()
if(cpack_result EQUAL 0 OR verifying)
  message(FATAL_ERROR "with a tar that cannot create archives, cpack gave status ${cpack_result} "
                      "and left packages whose checksums verify: [${verifying}]\n${cpack_output}")
endif()
message("with a tar that cannot create archives, cpack fails and leaves no package that "
        "passes for current:\n${cpack_output}")
