# Compiler and linker flags of every target: the builder's flags first, then
# hardening and reproducible paths.
#
# CMAKE_CXX_FLAGS holds the builder's flags (CXXFLAGS from the environment,
# or -DCMAKE_CXX_FLAGS); a distribution passes its optimisation level there,
# often with CMAKE_BUILD_TYPE=None. The flags of a build type come after them
# on the command line, so a Release build would replace the builder's -O2 with
# its own -O3: when the builder chose a level, the build type's is dropped.
string(TOUPPER "${CMAKE_BUILD_TYPE}" pelmora_build_type)
set(pelmora_type_flags CMAKE_CXX_FLAGS_${pelmora_build_type})
set(pelmora_opt_level "(^| )-O[^ ]*")
if(CMAKE_BUILD_TYPE AND CMAKE_CXX_FLAGS MATCHES "${pelmora_opt_level}")
  string(REGEX REPLACE "${pelmora_opt_level}" "" ${pelmora_type_flags} "${${pelmora_type_flags}}")
endif()

option(PELMORA_GLIBCXX_ASSERTIONS "Check preconditions in the C++ library (bounds of [], front() ...)" OFF)
if(PELMORA_GLIBCXX_ASSERTIONS)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

option(PELMORA_HARDENING "Build with stack protector, _FORTIFY_SOURCE, full RELRO and PIE" ON)
if(PELMORA_HARDENING)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
  # _FORTIFY_SOURCE needs optimisation (glibc warns without it); a level the
  # builder defined (Debian's CPPFLAGS do) is kept, not redefined.
  set(pelmora_flags "${CMAKE_CXX_FLAGS} ${${pelmora_type_flags}}")
  string(REGEX MATCHALL "${pelmora_opt_level}" pelmora_levels "${pelmora_flags}")
  list(POP_BACK pelmora_levels pelmora_level)
  string(STRIP "${pelmora_level}" pelmora_level)
  if(pelmora_level AND NOT pelmora_level STREQUAL "-O0" AND NOT pelmora_flags MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions(_FORTIFY_SOURCE=3)
  endif()
endif()

# One program with no shared library at all, for machines that cannot build
# it (a site's build image): the C and C++ runtimes and libyaml linked in.
# Hardened, it is a static position-independent executable, relocated by
# itself at start, with the same RELRO and immediate binding. The program
# reads nothing through the name service or iconv, whose modules a static
# program would load at run time; the zone files it reads itself.
option(PELMORA_STATIC "Link pelmora-rss statically (libyaml and the C and C++ runtimes)" OFF)
set(pelmora_static_link "")
if(PELMORA_STATIC)
  set(pelmora_static_link -static)
  if(PELMORA_HARDENING)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -static-pie PELMORA_HAVE_STATIC_PIE)
    if(NOT PELMORA_HAVE_STATIC_PIE)
      message(FATAL_ERROR "PELMORA_STATIC with PELMORA_HARDENING needs -static-pie, "
        "which this compiler or C library lacks (-DPELMORA_HARDENING=OFF links it -static)")
    endif()
    set(pelmora_static_link -static-pie)
  endif()
endif()

# No path of the build machine goes into the objects (__FILE__, debug info),
# so that builds in different directories give the same program. The build
# tree is often inside the source tree; the later map is tried first.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
