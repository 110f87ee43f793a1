# Cross build for 64-bit ARM Linux (Raspberry Pi OS 64-bit) with Debian's
# crossbuild-essential-arm64; programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PINVALE_LINUX_TRIPLE aarch64-linux-gnu)
set(PINVALE_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)
# The Debian packages' architecture (packaging/DebianPackages.cmake).
set(PINVALE_DEBIAN_ARCHITECTURE arm64)
