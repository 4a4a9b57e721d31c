# Hardened as distributions harden their programs: the stack protector, stack
# clash protection, the target's control-flow protection and, in the
# optimised builds, _FORTIFY_SOURCE=3, each where a program built with it
# links here (a toolchain may accept a flag it cannot link: WebAssembly's C
# library has no __stack_chk_guard); and an ELF program's relocations made
# read-only once resolved, at start (-z relro -z now). What the environment's
# flags (CXXFLAGS, LDFLAGS) ask comes first and is not overridden: where they
# set a fortify level, none is added. Configuring says what is left out.

include(CheckCXXSourceCompiles)

# A program that the protections act on: a local array, the streams.
set(size_report_hardening_probe
  "#include <cstring>
  #include <iostream>
  int main(int argc, char** argv) {
    char copy[64];
    std::strncpy(copy, argv[0], sizeof copy - 1);
    copy[sizeof copy - 1] = 0;
    std::cout << std::strlen(copy) + static_cast<unsigned>(argc) << std::endl;
  }")

# Sets `variable` (cached) to whether the probe compiles and links as the
# program does (its options so far: static, static-pie), warning about
# nothing, with the compile flags `flags` and the link options after.
function(size_report_check_protection variable flags)
  foreach(kind IN ITEMS COMPILE LINK)
    get_target_property(${kind} size-report ${kind}_OPTIONS)
    if(NOT ${kind})
      set(${kind} "")
    endif()
  endforeach()
  list(JOIN COMPILE " " COMPILE)
  set(CMAKE_REQUIRED_FLAGS "${COMPILE} ${flags} -Werror")
  set(CMAKE_REQUIRED_LINK_OPTIONS ${LINK} ${ARGN} -Werror)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("${size_report_hardening_probe}" ${variable})
endfunction()

set(protections "-fstack-protector-strong" "-fstack-clash-protection")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  list(APPEND protections "-fcf-protection")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  list(APPEND protections "-mbranch-protection=standard")
endif()
set(size_report_hardening_left_out "")
foreach(protection IN LISTS protections)
  string(MAKE_C_IDENTIFIER "SIZE_REPORT_HAVE${protection}" variable)
  string(TOUPPER "${variable}" variable)
  # GCC's driver links the stack protector's runtime (libssp, where the C
  # library has none: MinGW's) when the flag is given to the link too.
  set(at_link "")
  if(protection MATCHES "^-fstack-protector" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(at_link "${protection}")
  endif()
  size_report_check_protection(${variable} "${protection}" ${at_link})
  if(${variable})
    target_compile_options(size-report PRIVATE "${protection}")
    target_link_options(size-report PRIVATE ${at_link})
  else()
    list(APPEND size_report_hardening_left_out "${protection}")
  endif()
endforeach()

# The environment's fortify level, or none, is the build's.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} $ENV{CPPFLAGS}" MATCHES "_FORTIFY_SOURCE")
  message(STATUS "The environment's flags set a fortify level of their own: size-report adds none")
else()
  size_report_check_protection(SIZE_REPORT_HAVE_FORTIFY_SOURCE_3 "-O2 -D_FORTIFY_SOURCE=3")
  if(SIZE_REPORT_HAVE_FORTIFY_SOURCE_3)
    target_compile_definitions(size-report PRIVATE
      "$<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=3>")
  else()
    list(APPEND size_report_hardening_left_out "-D_FORTIFY_SOURCE=3")
  endif()
endif()

# A microcontroller's program has no loader to make anything read-only.
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT size_report_board)
  size_report_check_protection(SIZE_REPORT_HAVE_RELRO_NOW "" "LINKER:-z,relro" "LINKER:-z,now")
  if(SIZE_REPORT_HAVE_RELRO_NOW)
    target_link_options(size-report PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
  else()
    list(APPEND size_report_hardening_left_out "-z relro -z now")
  endif()
endif()

if(size_report_hardening_left_out)
  list(JOIN size_report_hardening_left_out ", " left_out)
  message(STATUS "This toolchain cannot build size-report with ${left_out}: it is built without")
endif()
