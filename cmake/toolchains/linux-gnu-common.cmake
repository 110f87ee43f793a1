# Shared part of the Linux cross toolchain files (Raspberry Pi benches): the
# including file sets CMAKE_SYSTEM_PROCESSOR and PINVALE_LINUX_TRIPLE first.
# Debian's cross compilers (crossbuild-essential-arm64, -armhf) with their
# libraries under /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PINVALE_LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PINVALE_LINUX_TRIPLE}-g++)

# Headers, libraries and packages come from the target's folders only; build
# tools (scdoc, Python for the generated sources) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PINVALE_LINUX_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${PINVALE_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Libraries install into the target's multiarch folder, as Debian's packages
# of it have them (GNUInstallDirs picks that folder only in native builds).
set(CMAKE_INSTALL_LIBDIR lib/${PINVALE_LINUX_TRIPLE} CACHE PATH "Object code libraries (lib)")
# pkg-config must answer for the target (Debian's multiarch folders): the
# host's .pc files would link x86 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PINVALE_LINUX_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# Test programs run under Debian's qemu-user, which finds the target's dynamic
# loader and libraries in the cross compiler's folder. GoogleTest lists its
# tests when ctest runs, so building needs no emulator.
find_program(PINVALE_QEMU_USER qemu-${PINVALE_QEMU_ARCH} NO_CMAKE_FIND_ROOT_PATH)
if(PINVALE_QEMU_USER)
  # The loader would also take libraries from the host's cache, where a
  # multiarch libc6:<arch> of another version mixes with the cross one (threads
  # and fork then hang): the cross compiler's own libraries come first.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PINVALE_QEMU_USER} -L /usr/${PINVALE_LINUX_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${PINVALE_LINUX_TRIPLE}/lib)
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
