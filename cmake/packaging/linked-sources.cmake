# What a static link took into a program, as Debian names it.

# Sets `root` to the root of Debian's packages (make-debian-root.cmake) that
# holds the file `path`, or to "" where none does.
function(size_report_debian_root_of path root)
  set(${root} "" PARENT_SCOPE)
  get_filename_component(folder "${path}" DIRECTORY)
  while(NOT EXISTS "${folder}/debian-packages.txt")
    get_filename_component(parent "${folder}" DIRECTORY)
    if(parent STREQUAL folder)
      return()
    endif()
    set(folder "${parent}")
  endwhile()
  set(${root} "${folder}" PARENT_SCOPE)
endfunction()

# Sets `out` to the Debian source packages whose code the linker took into a
# program, as "name (= version)", sorted: for each static library that the
# linker's map `link_map` shows a member taken from, the source of the
# package that holds it: the list of a root of Debian's packages says which,
# where the library is in one, else dpkg. A cross toolchain's library
# package is built from the native sources it names in its Built-Using
# field, which are the ones taken in (all but binutils and linux, which give
# a cross toolchain its tools and kernel headers, no code of a program's).
# Sets `unknown` to the libraries no package known holds,
# `<out>_HOLDERS_<source>` to the packages the code of each source came from,
# `<out>_ROOT_<source>` to the root they are in ("" for this machine's), and
# `<out>_LINKED` to "package|version|architecture|library|sha256" for each
# library linked from (the .deb's SHA-256 where a root lists it, else "").
function(size_report_linked_sources link_map out unknown)
  # Members of archives named by absolute paths: the libraries, not the
  # build's own archive of its objects that some generators link through.
  file(STRINGS "${link_map}" members REGEX "\\.a\\(")
  set(archives "")
  foreach(member IN LISTS members)
    # GNU ld starts a line with each member it took, its path whole (a
    # space in it too: a root of Debian's packages under "my projects");
    # other linkers name it after a column.
    if(member MATCHES "^(/[^\t()]+\\.a)\\(")
      list(APPEND archives "${CMAKE_MATCH_1}")
    elseif(member MATCHES "(^|[ \t])(/[^ \t()]+\\.a)\\(")
      list(APPEND archives "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archives)
  set(sources "")
  set(not_known "")
  set(linked "")
  foreach(archive IN LISTS archives)
    get_filename_component(archive "${archive}" REALPATH)
    size_report_debian_root_of("${archive}" root)
    if(root)
      file(RELATIVE_PATH relative "${root}" "${archive}")
      string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" relative "${relative}")
      file(STRINGS "${root}/debian-packages.txt" holder REGEX "^library\t${relative}\t")
      string(REGEX REPLACE "^.*\t" "" holder "${holder}")
      string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" holder_pattern "${holder}")
      file(STRINGS "${root}/debian-packages.txt" fields REGEX "^package\t${holder_pattern}\t")
      if(holder STREQUAL "" OR NOT fields MATCHES "^package\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)\t([^\t]*)$")
        list(APPEND not_known "${archive}")
        continue()
      endif()
      list(APPEND linked "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}|${CMAKE_MATCH_3}|${archive}|${CMAKE_MATCH_7}")
      set(own_source "${CMAKE_MATCH_4} (= ${CMAKE_MATCH_5})")
      set(built_using "${CMAKE_MATCH_6}")
    else()
      execute_process(COMMAND dpkg-query --search "${archive}" OUTPUT_VARIABLE owner
                      RESULT_VARIABLE result ERROR_QUIET)
      if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:,]+(:[a-z0-9]+)?): ")
        list(APPEND not_known "${archive}")
        continue()
      endif()
      set(package "${CMAKE_MATCH_1}")
      string(REGEX REPLACE ":.*" "" holder "${package}")
      execute_process(
        COMMAND dpkg-query --show
                "--showformat=\${Package}|\${Version}|\${Architecture}\n\${source:Package} (= \${source:Version})\n\${Built-Using}"
                "${package}"
        OUTPUT_VARIABLE fields RESULT_VARIABLE shown)
      # (No COMMAND_ERROR_IS_FATAL: an install with CMake 3.18 reads this too.)
      if(NOT shown EQUAL 0)
        message(FATAL_ERROR "size-report: dpkg-query cannot show the package ${package} (${shown})")
      endif()
      string(REGEX MATCH "^([^\n]*)\n([^\n]*)\n([^\n]*)" fields "${fields}")
      list(APPEND linked "${CMAKE_MATCH_1}|${archive}|")
      set(own_source "${CMAKE_MATCH_2}")
      set(built_using "${CMAKE_MATCH_3}")
    endif()
    if(built_using STREQUAL "")
      set(taken "${own_source}")
    else()
      string(REPLACE ", " ";" taken "${built_using}")
      list(FILTER taken EXCLUDE REGEX "^(binutils|linux) ")
    endif()
    list(APPEND sources ${taken})
    foreach(source IN LISTS taken)
      string(REGEX REPLACE " .*" "" source "${source}")
      list(APPEND holders_${source} "${holder}")
      list(REMOVE_DUPLICATES holders_${source})
      set(${out}_HOLDERS_${source} "${holders_${source}}" PARENT_SCOPE)
      set(${out}_ROOT_${source} "${root}" PARENT_SCOPE)
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  set(${out} "${sources}" PARENT_SCOPE)
  set(${unknown} "${not_known}" PARENT_SCOPE)
  set(${out}_LINKED "${linked}" PARENT_SCOPE)
endfunction()

# Sets `out` to a list of what a static program holds of each library, one
# "source|version|SPDX expression|matched|copyright file" each: as
# size_report_linked_sources, with the licence of each (licences.cmake),
# whether the table of licences knows it, and the Debian copyright file its
# licence was read from; and `<out>_LINKED` as size_report_linked_sources.
function(size_report_linked_licences link_map out unknown)
  include("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/licences.cmake")
  size_report_linked_sources("${link_map}" sources not_known)
  set(records "")
  foreach(source_version IN LISTS sources)
    string(REGEX REPLACE "^([^ ]+) \\(= ([^)]+)\\)$" "\\1;\\2" source_version "${source_version}")
    list(GET source_version 0 source)
    list(GET source_version 1 version)
    size_report_licence_of("${source}" "${sources_HOLDERS_${source}}" "${sources_ROOT_${source}}"
                           expression matched copyright)
    list(APPEND records "${source}|${version}|${expression}|${matched}|${copyright}")
  endforeach()
  set(${out} "${records}" PARENT_SCOPE)
  set(${unknown} "${not_known}" PARENT_SCOPE)
  set(${out}_LINKED "${sources_LINKED}" PARENT_SCOPE)
endfunction()

# Sets `out` to the SPDX expression of the program, which every package,
# document and image of it gives: the project's own licence and that of each
# library it holds (records as size_report_linked_licences gives them), each
# named once, an OR in brackets so that AND does not bind into it.
function(size_report_program_licence records out)
  set(licences "MIT")
  foreach(record IN LISTS records)
    string(REPLACE "|" ";" record "${record}")
    list(GET record 2 expression)
    if(expression MATCHES " OR ")
      set(expression "(${expression})")
    endif()
    list(APPEND licences "${expression}")
  endforeach()
  list(REMOVE_DUPLICATES licences)
  list(JOIN licences " AND " licence)
  set(${out} "${licence}" PARENT_SCOPE)
endfunction()
