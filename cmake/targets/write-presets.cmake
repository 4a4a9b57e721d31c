# Writes the configure, build, package and workflow presets of every target in
# the table of targets (table.cmake) to presets.json beside it, which
# CMakePresets.json includes; -D OUTPUT=<file> writes them elsewhere.
# Run it after changing the table:  cmake -P cmake/targets/write-presets.cmake
cmake_minimum_required(VERSION 3.18)
include("${CMAKE_CURRENT_LIST_DIR}/table.cmake")
if(NOT OUTPUT)
  set(OUTPUT "${CMAKE_CURRENT_LIST_DIR}/presets.json")
endif()

set(kinds configure build package workflow)
foreach(kind IN LISTS kinds)
  set(${kind} "")
endforeach()
# Every release build goes into build/<preset>; a toolchain preset takes the
# toolchain file of its name.
list(APPEND configure
  "    { \"name\": \"release-base\", \"hidden\": true, \"binaryDir\": \"\${sourceDir}/build/\${presetName}\", \"cacheVariables\": { \"CMAKE_BUILD_TYPE\": \"Release\" } }"
  "    { \"name\": \"toolchain\", \"hidden\": true, \"inherits\": \"release-base\", \"toolchainFile\": \"\${sourceDir}/cmake/toolchains/\${presetName}.cmake\" }")
foreach(row IN LISTS size_report_targets)
  size_report_read_target("${row}")
  set(name "\"name\": \"${target_preset}\"")
  if(target_preset STREQUAL "release")
    set(display "Release build for this machine's own compiler")
    set(base "release-base")
  else()
    set(display "Release build with cmake/toolchains/${target_preset}.cmake")
    set(base "toolchain")
  endif()
  list(APPEND configure "    { ${name}, \"displayName\": \"${display}\", \"inherits\": \"${base}\" }")
  list(APPEND build "    { ${name}, \"configurePreset\": \"${target_preset}\" }")
  list(APPEND package "    { ${name}, \"configurePreset\": \"${target_preset}\" }")
  set(steps "")
  foreach(step IN ITEMS configure build package)
    list(APPEND steps "{ \"type\": \"${step}\", \"name\": \"${target_preset}\" }")
  endforeach()
  list(JOIN steps ", " steps)
  list(APPEND workflow
    "    { ${name}, \"displayName\": \"Configure, build and package: ${target_preset}\", \"steps\": [${steps}] }")
endforeach()

set(json "{\n  \"version\": 6,\n")
foreach(kind IN LISTS kinds)
  list(JOIN ${kind} ",\n" entries)
  string(APPEND json "  \"${kind}Presets\": [\n${entries}\n  ]")
  if(NOT kind STREQUAL "workflow")
    string(APPEND json ",")
  endif()
  string(APPEND json "\n")
endforeach()
string(APPEND json "}\n")
file(WRITE "${OUTPUT}" "${json}")
