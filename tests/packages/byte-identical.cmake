# Makes every kind of release package twice: the .deb, .rpm and .tar.gz of
# this machine's release preset, the Windows .zip and the WASI .tar.gz, from
# two clones of the working tree. The first is built here as it is, with many
# build jobs; the second, in a folder of another name and depth a second or
# more later, by rebuild-elsewhere.sh as another builder would. The packages
# must be byte-identical and match their checksum files; diffoscope, where
# it is installed, shows what differs. Skips where SOURCE_DIR is not a git
# work tree; leaves out a kind whose toolchain or packing tool is missing,
# saying so.
include("${CMAKE_CURRENT_LIST_DIR}/../support/checks.cmake")
tracked_files_or_skip()

# The commit's time is what dates the packages here, not the caller's choice.
set(presets release x86_64-w64-mingw32 wasm32-wasi)
find_program(zip zip NO_CACHE)
if(NOT zip)
  message("left out the .zip: packing it alike for every builder takes zip "
          "(on Debian, apt-get install zip)")
  list(REMOVE_ITEM presets x86_64-w64-mingw32)
endif()
# dpkg's tools make the .deb, alike for every builder; without them there
# is none.
find_program(dpkg_gencontrol dpkg-gencontrol NO_CACHE)
if(NOT dpkg_gencontrol)
  message("left out the .deb: making it takes dpkg-gencontrol (on Debian, apt-get install dpkg-dev)")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
set(first "${WORK_DIR}/a/source")
set(second "${WORK_DIR}/second-copy/one-level-deeper/source")
clone_working_tree("${first}")
clone_working_tree("${second}")

set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 8)
set(built "")
foreach(preset IN LISTS presets)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --workflow --preset "${preset}"
    WORKING_DIRECTORY "${first}"
    RESULT_VARIABLE release_result
    OUTPUT_VARIABLE release_output
    ERROR_VARIABLE release_output
  )
  if(release_result EQUAL 0)
    list(APPEND built "${preset}")
  elseif(preset STREQUAL "release" OR "$ENV{SIZE_REPORT_REQUIRE_TARGETS}")
    message(FATAL_ERROR "cmake --workflow --preset ${preset} failed:\n${release_output}")
  else()
    message("left out ${preset}, which this machine cannot build:\n${release_output}")
  endif()
endforeach()
unset(ENV{CMAKE_BUILD_PARALLEL_LEVEL})

execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
set(rebuilt "${WORK_DIR}/rebuilt")
execute_process(
  COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/rebuild-elsewhere.sh" "${second}" "${rebuilt}" ${built}
  RESULT_VARIABLE rebuild_result
)
if(NOT rebuild_result EQUAL 0)
  message(FATAL_ERROR "the second build failed")
endif()

find_program(diffoscope diffoscope NO_CACHE)
foreach(preset IN LISTS built)
  packages_in("${first}/build/${preset}" made)
  if(NOT made)
    message(FATAL_ERROR "no packages with checksum files in ${first}/build/${preset}")
  endif()
  if(NOT dpkg_gencontrol)
    list(FILTER made EXCLUDE REGEX "\\.deb$")
  endif()
  foreach(package IN LISTS made)
    set(one "${first}/build/${preset}/${package}")
    set(other "${rebuilt}/${preset}/${package}")
    check_checksum_file("${one}")
    if(NOT EXISTS "${other}")
      message(FATAL_ERROR "the second build made no ${package}")
    endif()
    check_checksum_file("${other}")
    file(SHA256 "${one}" one_digest)
    file(SHA256 "${other}" other_digest)
    if(NOT other_digest STREQUAL one_digest)
      if(diffoscope)
        execute_process(COMMAND "${diffoscope}" "${one}" "${other}")
      endif()
      message(FATAL_ERROR "${package} differs between the two builds:\n"
                          "  ${one_digest}\n  ${other_digest}")
    endif()
    message("${package}: the same bytes from both builds, ${one_digest}")
  endforeach()
endforeach()
