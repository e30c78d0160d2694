# Cross build for arm64 (64-bit Arm, little-endian, no SSE2), run under qemu-user:
#   cmake --preset arm64   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PELMORA_TARGET_TRIPLET aarch64-linux-gnu)
set(PELMORA_DEBIAN_ARCH arm64)
set(PELMORA_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
