# Cross build for armhf (32-bit Arm with hardware floating point), run under qemu-user:
#   cmake --preset armhf   (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PELMORA_TARGET_TRIPLET arm-linux-gnueabihf)
set(PELMORA_DEBIAN_ARCH armhf)
set(PELMORA_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
