# Cross build for 32-bit ARM Linux with hardware floating point (Raspberry Pi
# OS 32-bit, Debian armhf) with Debian's crossbuild-essential-armhf; programs
# run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(PINVALE_LINUX_TRIPLE arm-linux-gnueabihf)
set(PINVALE_QEMU_ARCH arm)
# The Debian packages' architecture (packaging/DebianPackages.cmake).
set(PINVALE_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-common.cmake)
# GCC notes on every std::vector iterator passed by value that GCC 7.1 changed
# how such arguments are passed on ARM; that matters only when linking code
# built by GCC 6 or older, which Debian armhf no longer has.
set(CMAKE_C_FLAGS_INIT -Wno-psabi)
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
