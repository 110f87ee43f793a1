# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix).
# Programs built with it run under wine64; they carry the compiler's runtime
# (cmake/ProjectOptions.cmake links it statically).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PINVALE_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
