#!/usr/bin/env bash
# Builds what the Debian packages ship, and nothing else (no tests, no tools of
# the test benches), the way Debian builds its packages: optimised, installed
# to /usr, with dpkg-buildflags' hardening flags (stack protector,
# _FORTIFY_SOURCE, relro, now); then makes the five packages with cpack.
#   scripts/build-debian-packages.sh [BUILD_DIR [CMAKE_OPTION...]]
# BUILD_DIR defaults to build/deb, where the .deb files land; the options go to
# CMake (the package stage adds -DPINVALE_WERROR=ON). Needs the packages in
# deps/build.txt, deps/console.txt and deps/packaging.txt. For a Raspberry Pi
# (a toolchain file among the options): docs/DEVELOPMENT.md, "Raspberry Pi".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/deb}
shift || true
jobs=${PINVALE_JOBS:-$(nproc)}

# What the packages hold: the libraries, the programs, their man pages and the
# Python package. The udev rule and the desktop files need no build step.
shipped=(MorvikPinvale MorvikPinvaleSim pinvale pinvale-sim TestMorvikPinvale TestMorvikPinvaleSim
  pinvale_man_pinvale_1 pinvale_man_TestMorvikPinvale_1 pinvale_python_site_packages)

# CMake reads no CPPFLAGS: they go with the compiler flags.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# The preset deb sets CMAKE_SKIP_INSTALL_ALL_DEPENDENCY: cpack installs what
# was built above instead of building every target first.
cd "$root"
cmake --preset deb -B "$build" \
  "-DCMAKE_C_FLAGS=$(flags CFLAGS) $(flags CPPFLAGS)" "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(flags LDFLAGS)" "$@" >/dev/null
# A build without the console (-DPINVALE_BUILD_CONSOLE=OFF) ships the rest.
if grep -q '^PINVALE_BUILD_CONSOLE:BOOL=OFF$' "$build/CMakeCache.txt"; then
  shipped=("${shipped[@]/*TestMorvikPinvale*/}")
fi
cmake --build "$build" -j "$jobs" --target ${shipped[@]}
rm -f "$build"/*.deb
# A cross build (a toolchain file among the options) packages for its target:
# dpkg-shlibdeps reads the target's libraries with the target's objdump when
# DEB_HOST_ARCH names it, and finds them, with their symbols files, in the
# target's multiarch folder.
arch=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
if [ -n "$arch" ]; then
  export DEB_HOST_ARCH=$arch
fi
(cd "$build" && cpack -G DEB)
