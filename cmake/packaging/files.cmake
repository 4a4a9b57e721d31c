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

# Sets `out` to the files under `folder` (no folders), named relative to it,
# sorted.
function(size_report_files_in folder out)
  size_report_glob_escape("${folder}" escaped)
  file(GLOB_RECURSE paths RELATIVE "${folder}" LIST_DIRECTORIES false "${escaped}/*")
  list(SORT paths)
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

# Dates `folder` and everything under it by the source date, links
# themselves rather than what they point to.
function(size_report_date_files folder)
  size_report_files_under("${folder}" paths)
  find_program(SIZE_REPORT_TOUCH touch)
  if(SIZE_REPORT_TOUCH)
    execute_process(COMMAND "${SIZE_REPORT_TOUCH}" -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${folder}" ${paths}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()

# Sets `out` to the path of a folder not yet there, `prefix`-<random>, in
# the temporary directory (TMPDIR where it is one, else /tmp).
function(size_report_temporary_folder prefix out)
  set(temporary "$ENV{TMPDIR}")
  if(NOT IS_DIRECTORY "${temporary}")
    set(temporary /tmp)
  endif()
  set(folder "")
  while(NOT folder OR EXISTS "${folder}")
    string(RANDOM LENGTH 16 ALPHABET abcdefghijklmnopqrstuvwxyz0123456789 name)
    set(folder "${temporary}/${prefix}-${name}")
  endwhile()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# CPack (3.25 to 4.3 at least) cannot pack in every folder: it finds the
# files to pack with a pattern that starts with the package folder's path,
# so where the path holds [, ], * or ? it finds none and makes empty
# packages, saying nothing; its archives cannot name files under a path
# beyond ASCII in a locale that is not UTF-8; rpmbuild runs the path through
# the shell unquoted, and CPack refuses one with a space for it. The
# packaging hooks take `size_report_plain_path` for a path that needs none
# of that. For any other folder, this sets `out` to a path to it without
# them: a link of a plain name in a fresh folder under the temporary
# directory, once the links that earlier runs left there for `folder` are
# gone.
set(size_report_plain_path "^[A-Za-z0-9/._+,@=:~-]*$")
function(size_report_plain_path_to folder out)
  size_report_temporary_folder(size-report-cpack link_folder)
  get_filename_component(temporary "${link_folder}" DIRECTORY)
  if(NOT temporary MATCHES "${size_report_plain_path}")
    message(FATAL_ERROR "cpack: CPack cannot pack in ${folder}, nor link to it from the "
                        "temporary directory ${temporary}: both paths hold characters it "
                        "cannot take (set TMPDIR to a plain path)")
  endif()
  file(GLOB earlier_links "${temporary}/size-report-cpack-*/packages")
  foreach(link IN LISTS earlier_links)
    file(READ_SYMLINK "${link}" target)
    if(target STREQUAL folder)
      get_filename_component(earlier_folder "${link}" DIRECTORY)
      file(REMOVE_RECURSE "${earlier_folder}")
    endif()
  endforeach()
  file(MAKE_DIRECTORY "${link_folder}" "${folder}")
  file(CREATE_LINK "${folder}" "${link_folder}/packages" SYMBOLIC)
  set(${out} "${link_folder}/packages" PARENT_SCOPE)
endfunction()

# Sets `program` and `link_map` to the program a build made for the
# configuration `config` (or the only one it has) and the linker's map of
# it, `linked_statically` to whether it was, `objects` to the object files
# the program is linked from, `compiler` to the C++ compiler, `objdump` to
# the target's objdump, `system` to its CMAKE_SYSTEM_NAME, `library_origin` to
# where its C and C++ libraries came from (debian, cross, or empty for a
# build of no row's toolchain), `root_packages` and `debian_root` to the
# packages and folder of the root of Debian's packages a debian row links
# where it is made, and `summary` to the
# package's one-line description, from the facts the build wrote into
# `facts_folder` (its CMakeFiles/size-report-packaging).
macro(size_report_built_program facts_folder config)
  size_report_glob_escape("${facts_folder}" program_files)
  file(GLOB program_files "${program_files}/program-*.cmake")
  set(program_file "")
  foreach(candidate IN LISTS program_files)
    if(candidate MATCHES "-${config}\\.cmake$" OR NOT program_file)
      set(program_file "${candidate}")
    endif()
  endforeach()
  include("${program_file}")
endmacro()
