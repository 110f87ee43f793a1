# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (posix
# thread model, package g++-mingw-w64-x86-64-posix). Programs built with it run
# under wine64; the runtime DLLs of the compiler must be on WINEPATH then (see
# scripts/stages/30-windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PINVALE_MINGW_TRIPLE x86_64-w64-mingw32)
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

# Test programs run through Wine. GoogleTest lists its tests when ctest runs,
# not after linking, so building needs no Wine.
find_program(PINVALE_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(PINVALE_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PINVALE_WINE64})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
