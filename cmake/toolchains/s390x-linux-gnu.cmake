# Cross build for s390x (64-bit IBM Z, big-endian), run under qemu-user:
#   cmake --preset s390x   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PELMORA_TARGET_TRIPLET s390x-linux-gnu)
set(PELMORA_DEBIAN_ARCH s390x)
set(PELMORA_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
