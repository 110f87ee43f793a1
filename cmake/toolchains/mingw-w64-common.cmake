# Shared part of the MinGW-w64 toolchain files: the including file sets
# CMAKE_SYSTEM_PROCESSOR and PINVALE_MINGW_TRIPLE first. Debian's compilers
# with the posix thread model (packages g++-mingw-w64-*-posix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${PINVALE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PINVALE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PINVALE_MINGW_TRIPLE}-windres)

# Headers, import libraries and packages come from the MinGW sysroot only;
# build tools still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PINVALE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 64-bit test programs run through wine64. GoogleTest lists its tests when
# ctest runs, not after linking, so building needs no Wine.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  find_program(PINVALE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(PINVALE_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PINVALE_WINE64})
  endif()
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
