# What the package and target checks share.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/packaging/files.cmake")

# What a check prints where it cannot set up its situation, which CTest
# reads as skipped (SKIP_REGULAR_EXPRESSION).
set(size_report_skip_marker "size-report check skipped")

# Ends the calling script as a skipped check, for `reason` (a macro, so that
# its return() is the caller's).
macro(skip_check reason)
  message("${size_report_skip_marker}: ${reason}")
  return()
endmacro()

# git reading SOURCE_DIR, whoever owns it: root's checks read a user's.
set(size_report_git_any_owner "${CMAKE_COMMAND}" -E env
    "GIT_CONFIG_GLOBAL=${CMAKE_CURRENT_LIST_DIR}/any-owner.gitconfig")

# Sets `tracked` to the files git tracks in SOURCE_DIR, sorted, and `git` to
# the git program; where SOURCE_DIR is not a git work tree, ends the calling
# script as a skipped check (a macro, so that its return() is the caller's).
macro(tracked_files_or_skip)
  find_program(git git NO_CACHE)
  if(git)
    execute_process(
      COMMAND ${size_report_git_any_owner} "${git}" ls-files
      WORKING_DIRECTORY "${SOURCE_DIR}"
      RESULT_VARIABLE git_result
      OUTPUT_VARIABLE tracked
      ERROR_QUIET
    )
  endif()
  if(NOT git OR NOT git_result EQUAL 0)
    skip_check("${SOURCE_DIR} is not a git work tree")
  endif()
  string(REGEX REPLACE "\n$" "" tracked "${tracked}")
  string(REPLACE "\n" ";" tracked "${tracked}")
  list(SORT tracked)
endmacro()

# Fails unless `package` has a checksum file beside it that holds its SHA-256
# in the format `sha256sum -c` reads.
function(check_checksum_file package)
  set(checksum_file "${package}.sha256")
  if(NOT EXISTS "${checksum_file}")
    message(FATAL_ERROR "no checksum file beside ${package}")
  endif()
  file(SHA256 "${package}" digest)
  file(READ "${checksum_file}" checksum)
  get_filename_component(name "${package}" NAME)
  if(NOT checksum STREQUAL "${digest}  ${name}\n")
    message(FATAL_ERROR "${checksum_file} reads [${checksum}], not the package's ${digest}")
  endif()
endfunction()

# Clones SOURCE_DIR into `clone` and puts the working tree's tracked files
# there as they are now, committed with the time of the last commit (so that
# two clones are dated alike), so that a check sees the change under way,
# not only the last commit. Needs tracked_files_or_skip() first.
function(clone_working_tree clone)
  execute_process(COMMAND ${size_report_git_any_owner} "${git}" log -1 --format=%ct
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE last_commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ENV{GIT_AUTHOR_DATE} "@${last_commit} +0000")
  set(ENV{GIT_COMMITTER_DATE} "@${last_commit} +0000")
  execute_process(COMMAND ${size_report_git_any_owner} "${git}" clone --quiet --no-hardlinks
                          "${SOURCE_DIR}" "${clone}"
                  COMMAND_ERROR_IS_FATAL ANY)
  # (Not file(COPY), which leaves a file whose copy has its time, as the
  # clone's may when the file was changed in the second of the clone.)
  foreach(file IN LISTS tracked)
    if(EXISTS "${SOURCE_DIR}/${file}")
      get_filename_component(folder "${clone}/${file}" DIRECTORY)
      file(MAKE_DIRECTORY "${folder}")
      file(COPY_FILE "${SOURCE_DIR}/${file}" "${clone}/${file}")
    endif()
  endforeach()
  execute_process(
    COMMAND "${git}" -c user.name=test -c user.email=test@example.org commit --quiet --allow-empty
            -am "the working tree"
    WORKING_DIRECTORY "${clone}"
    COMMAND_ERROR_IS_FATAL ANY
  )
  unset(ENV{GIT_AUTHOR_DATE})
  unset(ENV{GIT_COMMITTER_DATE})
endfunction()

# Configures `source` into `build` as a user does, with no options but those
# given (a generator, say), and builds it.
function(build_as_a_user source build)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${build}" ${ARGN}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Sets a variable named after each tool given (dpkg-deb as dpkg_deb) to its
# path; where one is missing, ends the calling script as a skipped check that
# names the Debian packages to install (a macro, so that its return() is the
# caller's).
macro(tools_or_skip packages)
  foreach(tool IN ITEMS ${ARGN})
    string(REPLACE "-" "_" tool_variable "${tool}")
    find_program(${tool_variable} ${tool} NO_CACHE)
    if(NOT ${tool_variable})
      skip_check("no ${tool} here (on Debian, apt-get install ${packages})")
    endif()
  endforeach()
endmacro()

# Fails unless the .deb `deb` (made by `what`) depends on a version of the C
# and of the C++ runtime, as dpkg-shlibdeps names them; needs `dpkg_deb`.
function(check_runtime_depends deb what)
  execute_process(COMMAND "${dpkg_deb}" --field ${deb} Depends OUTPUT_VARIABLE depends
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  foreach(runtime libc6 libstdc\\+\\+6)
    if(NOT depends MATCHES "(^|, )${runtime} \\(>= [0-9]")
      message(FATAL_ERROR "${what}'s .deb depends on [${depends}], not on a version of ${runtime}")
    endif()
  endforeach()
  message("${what}'s .deb depends on ${depends}")
endfunction()

# Fails unless the control file of the .deb `deb` holds the fields every
# .deb of ours has, each as it must read, and no other: a field added to
# the packaging, or lost from it, fails every check of a .deb until it is
# stated here too.
function(check_deb_control deb)
  find_program(dpkg_deb dpkg-deb NO_CACHE REQUIRED)
  get_filename_component(file_name "${deb}" NAME)
  if(NOT file_name MATCHES "^([a-z0-9.+-]+)_([^_]+)_([a-z0-9]+)\\.deb$")
    message(FATAL_ERROR "${deb} is not named as dpkg names a package")
  endif()
  set(package "${CMAKE_MATCH_1}")
  set(expected
    "Package=^${package}$" "Version=^${CMAKE_MATCH_2}$" "Architecture=^${CMAKE_MATCH_3}$"
    "Maintainer=^[^\n]+ <[^>\n]+@[^>\n]+>$" "Installed-Size=^[0-9]+$" "Section=^devel$"
    "Priority=^optional$" "Homepage=^https?://[^\n]+$"
    "Description=^Prints how many bytes the basic C\\+\\+ types and std::string take on this target\n size-report prints, in nine lines, ")
  # A static program names the Debian sources it holds; a dynamic one the
  # packages it needs.
  execute_process(COMMAND "${dpkg_deb}" --show --showformat=\${Depends} "${deb}" OUTPUT_VARIABLE depends
                  COMMAND_ERROR_IS_FATAL ANY)
  if(depends STREQUAL "")
    list(APPEND expected "Built-Using=^[^ ,]+ \\(= [^)]+\\)(, [^ ,]+ \\(= [^)]+\\))*$")
  else()
    list(APPEND expected "Depends=(^|, )libc6(\\.1)?( \\(|,|$)")
  endif()
  # dpkg names the source only where it is not the package's own name; a
  # variant stands in for the main package.
  if(NOT package STREQUAL "size-report")
    list(APPEND expected "Source=^size-report$" "Conflicts=^size-report$" "Replaces=^size-report$"
                         "Provides=^size-report$")
  endif()
  execute_process(COMMAND "${dpkg_deb}" --field "${deb}" OUTPUT_VARIABLE control COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "(^|\n)[A-Za-z0-9-]+:" names "${control}")
  list(TRANSFORM names REPLACE "^\n?(.*):$" "\\1")
  set(stated "")
  foreach(field IN LISTS expected)
    string(REGEX MATCH "^([^=]+)=(.*)$" field "${field}")
    set(name "${CMAKE_MATCH_1}")
    set(pattern "${CMAKE_MATCH_2}")
    list(APPEND stated "${name}")
    execute_process(COMMAND "${dpkg_deb}" --field "${deb}" "${name}" OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT value MATCHES "${pattern}")
      message(FATAL_ERROR "${file_name}: its ${name} is [${value}], which does not match ${pattern}")
    endif()
  endforeach()
  list(SORT names)
  list(SORT stated)
  if(NOT names STREQUAL stated)
    message(FATAL_ERROR "${file_name}: its control file has the fields [${names}], not [${stated}]:\n${control}")
  endif()
  message("${file_name}: its control file has every field of ours as it must read, and no other")
endfunction()

# Fails unless the control file of the .deb `deb` is as check_deb_control
# wants it and lintian finds no error or warning in it; needs `lintian` set
# to its path.
function(lint_deb deb)
  check_deb_control("${deb}")
  execute_process(COMMAND "${lintian}" --fail-on error,warning --info "${deb}"
                  COMMAND_ERROR_IS_FATAL ANY)
  message("lintian finds no error or warning in ${deb}")
endfunction()

# Sets `out` to the packages cpack made in `folder`: the files with a
# checksum file beside them, less the description of the package that
# CPack's External generator leaves beside its packages, which names the
# build folder.
function(packages_in folder out)
  size_report_glob_escape("${folder}" pattern)
  file(GLOB checksum_files RELATIVE "${folder}" "${pattern}/*.sha256")
  list(TRANSFORM checksum_files REPLACE "\\.sha256$" "")
  list(FILTER checksum_files EXCLUDE REGEX "\\.json$")
  set(${out} "${checksum_files}" PARENT_SCOPE)
endfunction()
# Sets `out` to the report that the nine sizes `sizes` (a row of the table
# of targets) make.
function(expected_report sizes out)
  set(labels "Character" "Bool" "Integer" "Float" "Double" "Short" "Long" "String" "String")
  set(report "")
  foreach(label value IN ZIP_LISTS labels sizes)
    string(APPEND report "${label} sizeof = ${value}\n")
  endforeach()
  set(${out} "${report}" PARENT_SCOPE)
endfunction()

# Run as a script, what the release program's tests share with these checks:
# with CLONE, the clone that clone_working_tree makes of SOURCE_DIR; with
# SIZES (space-separated), the report they make, on standard output.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED CLONE)
    tracked_files_or_skip()
    clone_working_tree("${CLONE}")
  elseif(DEFINED SIZES)
    string(REPLACE " " ";" sizes "${SIZES}")
    expected_report("${sizes}" report)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${report}")
  endif()
endif()
