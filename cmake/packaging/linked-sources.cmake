# What a static link took into a program, as Debian names it.

# Sets `out` to the Debian source packages whose code the linker took into a
# program, as "name (= version)", sorted: for each static library that the
# linker's map `link_map` shows a member taken from, the source of the
# package dpkg says the library came from. A cross toolchain's library
# package is built from the native sources it names in its Built-Using
# field, which are the ones taken in (all but binutils and linux, which give
# a cross toolchain its tools and kernel headers, no code of a program's).
# Sets `unknown` to the libraries no installed package holds.
function(size_report_linked_sources link_map out unknown)
  # Members of archives named by absolute paths: the libraries, not the
  # build's own archive of its objects that some generators link through.
  file(STRINGS "${link_map}" members REGEX "\\.a\\(")
  set(archives "")
  foreach(member IN LISTS members)
    if(member MATCHES "(^|[ \t])(/[^ \t()]+\\.a)\\(")
      list(APPEND archives "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archives)
  set(sources "")
  set(not_known "")
  foreach(archive IN LISTS archives)
    get_filename_component(archive "${archive}" REALPATH)
    execute_process(COMMAND dpkg-query --search "${archive}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:,]+(:[a-z0-9]+)?): ")
      list(APPEND not_known "${archive}")
      continue()
    endif()
    execute_process(
      COMMAND dpkg-query --show "--showformat=\${source:Package} (= \${source:Version})\n\${Built-Using}"
              "${CMAKE_MATCH_1}"
      OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "^([^\n]*)\n(.*)$" "\\1;\\2" fields "${fields}")
    list(GET fields 0 own_source)
    list(GET fields 1 built_using)
    if(built_using STREQUAL "")
      list(APPEND sources "${own_source}")
    else()
      string(REPLACE ", " ";" built_using "${built_using}")
      list(FILTER built_using EXCLUDE REGEX "^(binutils|linux) ")
      list(APPEND sources ${built_using})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  set(${out} "${sources}" PARENT_SCOPE)
  set(${unknown} "${not_known}" PARENT_SCOPE)
endfunction()
