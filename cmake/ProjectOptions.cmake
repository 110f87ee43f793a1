# Every option a user may set, here alone (the identity's manufacturer string,
# PINVALE_MANUFACTURER, is set with the rest of the identity in the top
# CMakeLists.txt).
option(PINVALE_BUILD_CONSOLE "Build the Qt test console" ON)
option(PINVALE_BUILD_CLI "Build the pinvale command-line tool" ON)
option(PINVALE_BUILD_FUZZERS "Build libFuzzer targets (needs clang)" OFF)
set(PINVALE_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where cmake --install puts the udev rule (relative to the install prefix, or absolute)")
# Debian's Python finds /usr/lib/python3/dist-packages whatever its version;
# under another prefix, name the folder your Python searches (or use pip).
set(PINVALE_PYTHON_DIR "lib/python3/dist-packages" CACHE STRING
    "Where cmake --install puts the Python package (relative to the install prefix, or absolute)")

# Warnings on every target of ours; errors only when asked (the presets and CI
# ask), so that a newer compiler's new warning does not stop a user's build.
option(PINVALE_WERROR "Treat compiler warnings as errors" OFF)
add_library(pinvale_warnings INTERFACE)
if(MSVC)
  target_compile_options(pinvale_warnings INTERFACE /W4 /utf-8 $<$<BOOL:${PINVALE_WERROR}>:/WX>)
else()
  target_compile_options(pinvale_warnings INTERFACE -Wall -Wextra $<$<BOOL:${PINVALE_WERROR}>:-Werror>)
endif()

set(PINVALE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(PINVALE_SANITIZE)
  add_compile_options(-fsanitize=${PINVALE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${PINVALE_SANITIZE})
endif()

# MinGW-w64 builds carry the compiler's runtime (libstdc++, libgcc, winpthread)
# inside each DLL and program, so that they need only DLLs that Windows has
# and a program never picks up another MinGW program's runtime from PATH. With
# -static the linker takes every library from its archive; the system's
# import libraries (kernel32, hid, setupapi, msvcrt) stay DLL imports.
if(MINGW)
  add_link_options(-static)
endif()
