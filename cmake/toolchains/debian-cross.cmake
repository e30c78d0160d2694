# Shared part of the cross toolchains: Debian's cross compiler for
# PELMORA_TARGET_TRIPLET, the target's own libraries (libyaml, GoogleTest)
# from a sysroot of unpacked Debian packages (.ci/cross prepares it), and
# qemu-user to run what is built.
#
# The including file sets CMAKE_SYSTEM_PROCESSOR, PELMORA_TARGET_TRIPLET,
# PELMORA_DEBIAN_ARCH and PELMORA_QEMU. The sysroot defaults to
# build/sysroot/<Debian architecture> in the source tree; PELMORA_SYSROOT
# (a cache variable or the environment) places it elsewhere.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${PELMORA_TARGET_TRIPLET}-gcc-12)
set(CMAKE_CXX_COMPILER ${PELMORA_TARGET_TRIPLET}-g++-12)

if(NOT PELMORA_SYSROOT)
  if(DEFINED ENV{PELMORA_SYSROOT})
    set(PELMORA_SYSROOT "$ENV{PELMORA_SYSROOT}")
  else()
    get_filename_component(PELMORA_SYSROOT
      "${CMAKE_CURRENT_LIST_DIR}/../../build/sysroot/${PELMORA_DEBIAN_ARCH}" ABSOLUTE)
  endif()
endif()
set(PELMORA_SYSROOT "${PELMORA_SYSROOT}" CACHE PATH "Unpacked target packages")
if(NOT EXISTS ${PELMORA_SYSROOT}/usr/lib/${PELMORA_TARGET_TRIPLET})
  message(FATAL_ERROR "No ${PELMORA_DEBIAN_ARCH} sysroot in ${PELMORA_SYSROOT}: "
                      ".ci/cross ${PELMORA_DEBIAN_ARCH} prepares it")
endif()
# try_compile projects see the same toolchain.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_SYSROOT)

# The compiler keeps its own C library and C++ runtime below
# /usr/<triplet>; the rest of the target's libraries come from the sysroot.
set(pelmora_cross_libc /usr/${PELMORA_TARGET_TRIPLET})
set(pelmora_sysroot_libs
    ${PELMORA_SYSROOT}/usr/lib/${PELMORA_TARGET_TRIPLET}
    ${PELMORA_SYSROOT}/lib/${PELMORA_TARGET_TRIPLET})
string(REPLACE ";" ":" pelmora_sysroot_path "${pelmora_sysroot_libs}")
set(CMAKE_FIND_ROOT_PATH ${PELMORA_SYSROOT} ${pelmora_cross_libc})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The linker finds the libraries those libraries need (libxml2's) there too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${pelmora_sysroot_path}")

# pkg-config reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR}
    "${PELMORA_SYSROOT}/usr/lib/${PELMORA_TARGET_TRIPLET}/pkgconfig:${PELMORA_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${PELMORA_SYSROOT}")

# The built programs run under qemu-user: the dynamic loader and C library
# from the cross compiler's tree, libyaml and libxml2 from the sysroot.
find_program(PELMORA_QEMU_PROGRAM ${PELMORA_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${PELMORA_QEMU_PROGRAM} -L ${pelmora_cross_libc}
    -E LD_LIBRARY_PATH=${pelmora_sysroot_path})
