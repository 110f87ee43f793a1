#!/usr/bin/env bash
# Packaging: the Release build with warnings as errors, the other optimised
# build types of the shipped programs, the Debian packages (cpack, lintian),
# installed with apt-get; the examples built against the installed files
# through find_package and through pkg-config and run against the simulated
# library; the Python package imported by the system's Python; the desktop
# entry, metainfo, man pages and version checked; then the packages purged and
# no file of theirs left behind. Needs root or sudo.
# Debug is built by scripts/test.sh, RelWithDebInfo by the e2e stage, all with
# PINVALE_WERROR.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/packages"
jobs=$(nproc)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
step() { echo "--- 50-packages: $* ($SECONDS s)"; }
fail() { echo "50-packages: $*" >&2; exit 1; }

step "the packages' own build: what they ship, Debian's hardening flags, -Werror, installed to /usr"
rm -rf "$out/release"
mkdir -p "$out"
PINVALE_JOBS=$jobs "$root/scripts/build-debian-packages.sh" "$out/release" -DPINVALE_WERROR=ON \
  >"$out/build.txt" 2>&1 || { tail -n 50 "$out/build.txt"; fail "scripts/build-debian-packages.sh failed"; }
# Nothing but what is shipped was built: no test, benchmark or bench tool.
[ ! -e "$out/release/test_tools/usbip_device/pinvale-usbip" ] || fail "the package build built pinvale-usbip, which no package ships"

# The console's code is optimised at -O3 above; at -Os the libraries and the
# tool, which is what costs least and differs most in inlining.
step "MinSizeRel build of the libraries and the tool, -Werror"
cd "$root"
cmake --preset minsizerel -B "$out/minsizerel" >/dev/null
cmake --build "$out/minsizerel" -j "$jobs" --target MorvikPinvale MorvikPinvaleSim pinvale pinvale-sim

step "PINVALE_BUILD_CLI=OFF and PINVALE_BUILD_CONSOLE=OFF leave the programs out"
cmake --preset without-programs -B "$out/options" >/dev/null
if ninja -C "$out/options" -t targets all | grep -E '^(pinvale|pinvale-sim|TestMorvikPinvale|TestMorvikPinvaleSim):'; then
  fail "a program switched off is still built"
fi

step "a build for another prefix is not packaged"
if (cd "$out/minsizerel" && cpack -G DEB >"$out/cpack-refused.txt" 2>&1); then
  fail "cpack packaged a build configured for /usr/local"
fi
grep -q "need a build configured with -DCMAKE_INSTALL_PREFIX=/usr" "$out/cpack-refused.txt" ||
  { cat "$out/cpack-refused.txt"; fail "cpack refused for another reason"; }

step "Debian packages"
mapfile -t debs < <(ls "$out"/release/*.deb)
[ ${#debs[@]} -eq 5 ] || fail "expected 5 packages, got: ${debs[*]}"
# Every warning fails but one that has no fix outside the Debian archive:
# a first upload there closes its ITP bug, which these packages have none of.
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs --tag-display-limit 0 \
  "${debs[@]}" >"$out/lintian.txt" 2>&1 || {
  cat "$out/lintian.txt"; fail "lintian found errors or warnings"; }
grep -v "running with root privileges" "$out/lintian.txt" || true
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  case $package in
    libmorvikpinvale1 | libmorvikpinvalesim1 | libmorvikpinvale-dev)
      [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$package is not Multi-Arch: same" ;;
  esac
  case $package in
    libmorvikpinvale1 | libmorvikpinvalesim1)
      # One ldconfig: the trigger's, none in maintainer scripts.
      ! dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq 'post(inst|rm)$' || fail "$package has ldconfig scripts" ;;
  esac
done
# Each package has a synopsis of its own, and its long description does not
# begin by repeating one.
# sed reads the whole description: head would leave after the first line, and
# dpkg-deb, still writing, would die of SIGPIPE and fail the pipeline.
synopses=$(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Description | sed -n 1p; done)
[ -z "$(sort <<<"$synopses" | uniq -d)" ] || fail "packages share a synopsis: $(sort <<<"$synopses" | uniq -d)"
for deb in "${debs[@]}"; do
  first_line=$(dpkg-deb -f "$deb" Description | sed -n '2s/^ //p')
  ! grep -qxF "$first_line" <<<"$synopses" || fail "$(dpkg-deb -f "$deb" Package) repeats a synopsis: $first_line"
done
# The fuse-reset prompt of the console holds Japanese text.
dpkg-deb -f "$out"/release/pinvale_*.deb Recommends | grep -q 'fonts-noto-cjk' ||
  fail "pinvale does not recommend a font with Japanese glyphs"
dpkg-deb -f "$out"/release/python3-pinvale_*.deb Depends | grep -q 'python3:any' ||
  fail "python3-pinvale does not depend on python3:any"
shlibs=$(dpkg-deb --ctrl-tarfile "$out"/release/libmorvikpinvale1_*.deb | tar -xO ./shlibs)
[ "$shlibs" = "libMorvikPinvale 1 libmorvikpinvale1 (>= 1.0)" ] || fail "shlibs: $shlibs"

packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
step "install ${packages[*]}"
export DEBIAN_FRONTEND=noninteractive
# Where no udev daemon runs (a container, a chroot) the maintainer scripts
# have nothing to reload and say nothing.
udev_running=false
udevadm control --ping >/dev/null 2>&1 && udev_running=true
quiet_without_udev() {
  $udev_running || ! grep -E "udevadm|reload request|Failed to send" "$1" || fail "$2 talked of udev, which is not running"
}
$sudo apt-get install -y -q --no-install-recommends "${debs[@]}" >"$out/install.txt" 2>&1 ||
  { cat "$out/install.txt"; fail "apt-get install failed"; }
quiet_without_udev "$out/install.txt" "installing"
# Every file the packages put in place, to check after the purge.
installed_files=$(dpkg -L "${packages[@]}" | while read -r path; do [ -d "$path" ] || echo "$path"; done)
version=$(sed -n 's/^project(Pinvale VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"

step "the examples that libmorvikpinvale-dev ships, against the installed packages"
work="$out/examples"
examples=/usr/share/doc/libmorvikpinvale-dev/examples
rm -rf "$work"; mkdir -p "$work"
cp -r "$examples" "$work/pkg-config"
cmake -S "$examples" -B "$work/find-package" -G Ninja >/dev/null
cmake --build "$work/find-package"
make -s -C "$work/pkg-config"
for dir in "$work/find-package" "$work/pkg-config"; do
  "$dir/device_info-sim" | grep -Eq "^device ID +5$" || fail "$dir/device_info-sim did not find the simulated device"
  "$dir/blink-sim" PB0 2 | grep -Eq "^PB5=--- PB4=1 PB3=0 PB0=1  ADC0=512 " || fail "$dir/blink-sim printed no state"
  # The real library loads and searches; this machine has no Pinvale.
  if "$dir/device_info" >/dev/null 2>&1; then fail "$dir/device_info found a device on a machine without one"; fi
done

step "the Python package with the system's Python"
python_dir=/usr/lib/python3/dist-packages
# From / so that no pinvale folder of the source tree is imported instead.
(cd / && /usr/bin/python3 - "$python_dir" "$version" <<'EOF'
import importlib.metadata, sys
import pinvale
directory, version = sys.argv[1:]
assert pinvale.__file__ == f"{directory}/pinvale/__init__.py", pinvale.__file__
assert pinvale.library_version() == version, pinvale.library_version()
assert importlib.metadata.version("pinvale") == version, importlib.metadata.version("pinvale")
EOF
) || fail "the installed Python package does not import with the installed library"
sim_library="$(pkg-config --variable=libdir MorvikPinvaleSim)/libMorvikPinvaleSim.so"
ids=$(cd / && PINVALE_LIBRARY="$sim_library" PINVALE_SIM_DEVICES="id=7" \
  /usr/bin/python3 -c "import pinvale; print([device.id for device in pinvale.list_devices()])")
[ "$ids" = "[7]" ] || fail "pinvale.list_devices() over $sim_library: $ids"
listed=$(cd / && PINVALE_LIBRARY="$sim_library" PINVALE_SIM_DEVICES="id=7,serial=J-01" /usr/bin/python3 -m pinvale)
[[ "$listed" == "sim:0  ID 7  "*"serial J-01  ok" ]] || fail "python3 -m pinvale: $listed"

step "desktop entry, metainfo, man pages, completion, version"
desktop-file-validate /usr/share/applications/*TestMorvikPinvale.desktop
# Every PNG size of the console's icon, and the SVG, in the hicolor theme.
console_files=$(dpkg -L pinvale)
for png in "$root"/test_console/resources/icons/TestMorvikPinvale-*.png; do
  size=${png##*-}; size=${size%.png}
  grep -Eq "^/usr/share/icons/hicolor/${size}x${size}/apps/[^/]*TestMorvikPinvale\.png$" <<<"$console_files" ||
    fail "the package pinvale lacks hicolor/${size}x${size}/apps"
done
grep -Eq '^/usr/share/icons/hicolor/scalable/apps/[^/]*TestMorvikPinvale\.svg$' <<<"$console_files" ||
  fail "the package pinvale lacks hicolor/scalable/apps"
appstreamcli validate --no-net /usr/share/metainfo/*TestMorvikPinvale.metainfo.xml
# The release date is the one NEWS gives the release, not the build's.
release_date=$(sed -n '1s/^Pinvale [0-9.]* (\([0-9-]*\))$/\1/p' "$root/NEWS")
for element in '<url type="homepage">https://' '<screenshot type="default">' "<release version=\"$version\" date=\"$release_date\"/>"; do
  grep -qF "$element" /usr/share/metainfo/*TestMorvikPinvale.metainfo.xml || fail "the metainfo lacks $element"
done
for page in pinvale pinvale-sim TestMorvikPinvale TestMorvikPinvaleSim; do
  warnings=$(MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l $page.1.gz: $warnings"
done
completions=$(pkg-config --variable=completionsdir bash-completion)
[ -f "$completions/pinvale" ] || fail "no bash completion in $completions"
# bash-completion loads a command's completion from the file of its name.
for program in pinvale pinvale-sim; do
  bash -c "source /usr/share/bash-completion/bash_completion && __load_completion $program && complete -p $program" \
    | grep -q "_pinvale $program" || fail "bash completion for $program does not load"
done
[ "$(pinvale --version)" = "pinvale $version (library MorvikPinvale $version)" ] || fail "pinvale --version: $(pinvale --version)"
[ "$(pinvale-sim --help | head -n1 | cut -d' ' -f2)" = pinvale-sim ] || fail "pinvale-sim --help: $(pinvale-sim --help | head -n1)"
# The shipped library exports its API only, and the programs carry the hardening.
if nm -D --defined-only "$(pkg-config --variable=libdir MorvikPinvale)/libMorvikPinvale.so.1" | grep -Ev ' (pinvale_|_ZNK?14CMorvikPinvale|_ZT[IS]14CMorvikPinvale$)'; then
  fail "libMorvikPinvale.so.1 exports more than its API"
fi
readelf -d /usr/bin/pinvale | grep -q 'FLAGS.*BIND_NOW' || fail "/usr/bin/pinvale is not linked with -z now"
# pkg-config's folders follow the .pc file.
[ "$(pkg-config --variable=includedir MorvikPinvale | xargs realpath)" = /usr/include ] || fail "pkg-config includedir"
readelf -d /usr/bin/pinvale | grep -q 'RUNPATH.*\$ORIGIN' || fail "/usr/bin/pinvale has no \$ORIGIN RUNPATH"

step "the HVSP decoder where libsigrokdecode finds it, on a fuse reset's trace"
trace="$out/reset.vcd"
pinvale-sim fuse-reset --yes --trace "$trace" >/dev/null
named=$(cd / && env -u SIGROKDECODE_DIR sigrok-cli -i "$trace" \
  -P spi:clk=PB4:mosi=PB0:miso=PB3:wordsize=11,pinvale_hvsp -A pinvale_hvsp=instruction)
[ "$named" = "pinvale_hvsp-1: Write Fuse Low Bits 0x62
pinvale_hvsp-1: Write Fuse High Bits 0xDF" ] || fail "sigrok-cli with the installed decoder: $named"

step "purge"
$sudo apt-get purge -y -q "${packages[@]}" >"$out/purge.txt" 2>&1 || { cat "$out/purge.txt"; fail "apt-get purge failed"; }
quiet_without_udev "$out/purge.txt" "purging"
left=$(while read -r path; do [ ! -e "$path" ] && [ ! -L "$path" ] || echo "$path"; done <<<"$installed_files")
[ -z "$left" ] || fail "files left after the purge: $left"
# Python's bytecode is no file of the package's: its removal is the package's job.
[ ! -e "$python_dir/pinvale" ] || fail "left after the purge: $(find "$python_dir/pinvale")"
step "done"
