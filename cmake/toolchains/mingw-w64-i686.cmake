# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686-posix).
# CI only compiles and links with it: running 32-bit programs needs 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PINVALE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
