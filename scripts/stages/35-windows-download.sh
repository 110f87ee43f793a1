#!/usr/bin/env bash
# Windows download stage: builds what the download ships with the preset
# windows-release (optimised; CPack strips it), makes the archive and the
# installer from it with CPack (package preset windows) and proves them as a
# Windows user would meet them, under Wine with no WINEPATH:
# - every shipped file is a Release build: the CMake package's Release files,
#   the version resource and manifest of every DLL and program (the windows
#   preset's version_resources_tests, run on the archive's files);
# - every shipped DLL and program imports only DLLs that Windows has;
# - the archive holds what README-Windows.txt promises; unpacked into a fresh
#   prefix, pinvale.exe and pinvale-sim.exe run from it;
# - a C program built against the archive's headers, once with the MinGW
#   import library and once with the MSVC-style .lib, runs against the real
#   and the simulated DLL, and a program compiled in MSVC mode and linked by
#   lld-link against each .lib runs;
# - the installer, run silently in another fresh prefix, installs into Program
#   Files, records its folder where the Python package looks, puts bin on the
#   user's PATH and fills in Windows' list of installed programs; installing
#   again, and upgrading from an older version, leave exactly what one
#   installation leaves; its uninstaller leaves none of it behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
started=$(date +%s)
build="$root/build/windows-release"
unset WINEPATH

echo "--- the shipped build (preset windows-release), archive and installer (cpack --preset windows) ---"
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$(nproc)"
cpack --preset windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
echo "--- the 32-bit download (preset windows-x86, cpack --preset windows-x86) ---"
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$(nproc)"
cpack --preset windows-x86
# The test program that reads the shipped files' version resources, from the
# windows preset's tree (30-windows.sh builds it; built here when missing).
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target version_resources_tests
version_tests="$root/build/windows/bin/version_resources_tests.exe"

source "$root/scripts/wine-prefix.sh"
objdump=x86_64-w64-mingw32-objdump
cc=x86_64-w64-mingw32-gcc-posix

work=$(mktemp -d "${TMPDIR:-/tmp}/pinvale-download.XXXXXX")
cleanup() {
  wine_stop_prefix
  rm -rf "$work"
}
trap cleanup EXIT

failed=0
fail() {
  echo "35-windows-download: $*" >&2
  failed=1
}
# expect TEXT PATTERN WHAT: PATTERN (grep -E) must match a line of TEXT.
expect() {
  if grep -Eq -- "$2" <<<"$1"; then
    echo "  ok: $3"
  else
    fail "$3: expected a line matching '$2', got:"
    printf '%s\n' "$1" >&2
  fi
}
# Runs a Windows program; prints its output with Windows' line ends removed.
run() {
  timeout 120 "$wine" "$@" 2>&1 | tr -d '\r'
}

# check_download BUILD ARCH OBJDUMP FORMAT: the archive and installer of one
# width (win64 or win32) as files: what the archive holds, a Release build,
# imports, the PE format of each file and the DLLs' exports. Leaves name,
# archive, installer, tree and required set for the checks that run it.
check_download() {
  local build=$1 objdump=$3 format=$4 file text lf_only others imports dll lower library exported listed root_as_symbol
  name="pinvale-$version-$2"
  archive="$build/$name.zip"
  installer="$build/$name.exe"
  for file in "$archive" "$installer"; do
    [ -f "$file" ] || { fail "$file was not made"; return; }
  done
  echo "--- the $2 download: the archive's contents, a Release build, imports, PE format, exports ---"
  unzip -q "$archive" -d "$work/unpacked-$2"
  tree="$work/unpacked-$2/$name"
  required=(bin/MorvikPinvale.dll bin/pinvale.exe bin/MorvikPinvaleSim.dll bin/pinvale-sim.exe
            lib/libMorvikPinvale.dll.a lib/MorvikPinvale.lib lib/MorvikPinvale.def
            lib/libMorvikPinvaleSim.dll.a lib/MorvikPinvaleSim.lib lib/MorvikPinvaleSim.def
            include/MorvikPinvale/pinvale.h include/MorvikPinvale/MorvikPinvale.h
            include/MorvikPinvale/pinvale_version.h include/MorvikPinvale/pinvale_export.h
            lib/cmake/MorvikPinvale/MorvikPinvaleConfig.cmake
            python/pinvale/__init__.py python/pinvale/_library.py
            README-Windows.txt LICENSE.txt)
  # The consoles are in the download wherever the build makes them.
  for console in TestMorvikPinvale TestMorvikPinvaleSim; do
    [ ! -f "$build/bin/$console.exe" ] || required+=("bin/$console.exe")
  done
  for file in "${required[@]}"; do
    [ -f "$tree/$file" ] || fail "the archive has no $file"
  done
  # Every file of bin/ that the README names is there, and every one there is named.
  for file in "$tree"/bin/*; do
    grep -q "bin\\\\$(basename "$file")" "$tree/README-Windows.txt" || fail "README-Windows.txt does not name bin\\$(basename "$file")"
  done
  # The texts for Notepad end every line with CR LF.
  for text in README-Windows.txt LICENSE.txt; do
    lf_only=$(grep -c -v $'\r$' "$tree/$text" || true)
    [ "$lf_only" = 0 ] || fail "$text has $lf_only lines that end without CR"
  done
  # The MSVC import library's .def lists exactly the C functions of pinvale.h.
  header_functions=$(grep -ohE 'PINVALE_API [^(]*[ *]pinvale_[a-z_]+\(' "$tree"/include/MorvikPinvale/pinvale*.h \
    | grep -oE 'pinvale_[a-z_]+' | sort -u)
  def_functions=$(sed -n 's/^    \(pinvale_[a-z_]*\)$/\1/p' "$tree/lib/MorvikPinvale.def" | sort -u)
  [ "$header_functions" = "$def_functions" ] || fail "MorvikPinvale.def and pinvale.h list different functions: $(diff <(echo "$header_functions") <(echo "$def_functions") | tr '\n' ' ')"
  # Nothing in it names a folder of the build machine: it is unpacked anywhere.
  # (also as tools write a path into a symbol name: "/" and "-" as "_").
  root_as_symbol=$(tr '/.-' '___' <<<"$root")
  machine_paths=$(grep -rlF -e "$root" -e "$root_as_symbol" -e /usr/local -e /usr/x86_64-w64-mingw32 -e /usr/i686-w64-mingw32 "$tree" || true)
  [ -z "$machine_paths" ] || fail "files that name folders of the build machine: $(echo $machine_paths)"
  echo "archive: $(unzip -Z1 "$archive" | grep -vc '/$') files, $(( $(stat -c %s "$archive") / 1024 )) kB; installer $(( $(stat -c %s "$installer") / 1024 )) kB"

  # A Release build.
  cmake_dir="$tree/lib/cmake/MorvikPinvale"
  [ -f "$cmake_dir/MorvikPinvaleTargets-release.cmake" ] || fail "the CMake package has no Release files"
  others=$(cd "$cmake_dir" && ls MorvikPinvaleTargets-*.cmake | grep -v -- '-release\.cmake$' || true)
  [ -z "$others" ] || fail "the CMake package also has $others"
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" || fail "the shipped build is not a Release build"
  for file in "$tree"/bin/*.dll "$tree"/bin/*.exe; do
    ! "$objdump" -h "$file" | grep -q '\.debug_' || fail "$(basename "$file") is not stripped"
  done
  # DLLs that every Windows 10 and 11 installation has in System32 (the API sets
  # included), and the DLLs shipped beside the programs in bin\.
  system_dlls=" kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comctl32.dll
    comdlg32.dll uxtheme.dll dwmapi.dll imm32.dll version.dll shlwapi.dll ws2_32.dll bcrypt.dll winmm.dll
    hid.dll setupapi.dll cfgmgr32.dll msvcrt.dll ucrtbase.dll ntdll.dll "
  system_dlls=" $(echo $system_dlls) "  # one space between names, so that each matches " name "
  shipped=" $(cd "$tree/bin" && ls | tr 'A-Z' 'a-z' | tr '\n' ' ') "
  for file in "$tree"/bin/*.dll "$tree"/bin/*.exe; do
    imports=$("$objdump" -p "$file" | awk '/DLL Name:/ {print $3}')
    for dll in $imports; do
      lower=$(tr 'A-Z' 'a-z' <<<"$dll")
      case "$system_dlls$shipped" in *" $lower "*) continue ;; esac
      case "$lower" in api-ms-win-*) continue ;; esac
      fail "bin/$(basename "$file") imports $dll, which Windows does not have"
    done
    echo "$(basename "$file"): $(echo $imports)"
  done
  # Built for this width, and each DLL exports exactly the C functions its .def lists.
  for file in "$tree"/bin/*.dll "$tree"/bin/*.exe "$installer"; do
    "$objdump" -f "$file" | grep -q "file format $format\$" || fail "$(basename "$file") is not $format: $("$objdump" -f "$file" | grep -o 'file format .*')"
  done
  for library in MorvikPinvale MorvikPinvaleSim; do
    exported=$("$objdump" -p "$tree/bin/$library.dll" | sed -n 's/^\t\[ *[0-9]*\] \(pinvale_[a-z_]*\)$/\1/p' | sort -u)
    listed=$(sed -n 's/^    \(pinvale_[a-z_]*\)$/\1/p' "$tree/lib/$library.def" | sort -u)
    [ -n "$exported" ] && [ "$exported" = "$listed" ] || fail "$library.dll exports other C functions than $library.def lists: $(diff <(echo "$listed") <(echo "$exported") | tr '\n' ' ')"
  done
}

# check_wheel BUILD PLATFORM_TAG FORMAT: the Python wheel of one width, made
# from the archive's DLL (python/build_binary_wheel.py) into BUILD beside the
# archive; its contents and metadata, and pip installing it for that platform.
check_wheel() {
  local wheel python_version target="$work/wheel-$2-installed"
  wheel=$(/usr/bin/python3 python/build_binary_wheel.py python "$work/wheel-$2" "$tree/bin/MorvikPinvale.dll" "$2" "$1") ||
    { fail "the $2 wheel was not made"; return; }
  python_version=$(cd python && /usr/bin/python3 -c 'from pinvale._version import __version__; print(__version__)')
  [ "$(basename "$wheel")" = "pinvale-$python_version-py3-none-$2.whl" ] || fail "the wheel is named $(basename "$wheel")"
  unzip -p "$wheel" "pinvale-$python_version.dist-info/WHEEL" | grep -qx "Tag: py3-none-$2" || fail "$(basename "$wheel") is not tagged py3-none-$2"
  unzip -p "$wheel" "pinvale-$python_version.dist-info/METADATA" | grep -qx "Version: $python_version" || fail "$(basename "$wheel"): METADATA has no Version: $python_version"
  # The pip of a virtual environment (Debian's python3-venv brings it).
  [ -x "$work/pip-venv/bin/pip" ] || /usr/bin/python3 -m venv "$work/pip-venv"
  "$work/pip-venv/bin/pip" install --quiet --no-index --only-binary=:all: --platform "$2" --target "$target" "$wheel" ||
    fail "pip does not install $(basename "$wheel") for $2"
  for file in __init__.py _library.py py.typed MorvikPinvale.dll; do
    [ -f "$target/pinvale/$file" ] || fail "$(basename "$wheel") installs no pinvale/$file"
  done
  "$objdump" -f "$target/pinvale/MorvikPinvale.dll" | grep -q "file format $3\$" || fail "$(basename "$wheel") holds a DLL that is not $3"
  echo "  ok: $(basename "$wheel"), $(( $(stat -c %s "$wheel") / 1024 )) kB, installs for $2 with the DLL beside the package"
}

# The 32-bit download as files only: its programs need a 32-bit Wine (wine32,
# i386 multiarch), which CI does not install.
check_download "$root/build/windows-x86" win32 i686-w64-mingw32-objdump pei-i386
objdump=i686-w64-mingw32-objdump check_wheel "$root/build/windows-x86" win32 pei-i386
check_download "$build" win64 "$objdump" pei-x86-64
check_wheel "$build" win_amd64 pei-x86-64

echo "--- the unpacked archive in a fresh Wine prefix, no WINEPATH ---"
wine_new_prefix "$work/archive" persistent
drive="$WINEPREFIX/drive_c"
cp -r "$tree" "$drive/$name"
bin="$drive/$name/bin"
echo "--- version resources and manifests of the shipped files (version_resources_tests) ---"
PINVALE_SHIPPED_BIN="C:\\$name\\bin" run "$version_tests" --gtest_brief=1 >"$work/version-tests.log" || true
if grep -q '^\[  PASSED  \]' "$work/version-tests.log"; then
  echo "  ok: $(grep '^\[  PASSED  \]' "$work/version-tests.log")"
else
  fail "version_resources_tests on the archive's files:"
  cat "$work/version-tests.log" >&2
fi

# The tool names its own and the library's version.
version_line="^pinvale $version \\(library MorvikPinvale $version\\)\$"
expect "$(run "$bin/pinvale.exe" --version)" "$version_line" "pinvale.exe --version"
expect "$(run "$bin/pinvale.exe" list)" "No Pinvale device" "pinvale.exe list with no device"
expect "$(run "$bin/pinvale-sim.exe" read)" "^mode D4A0 +PB5=1 PB4=0 PB3=0 PB0=1" "pinvale-sim.exe read"
expect "$(run "$bin/pinvale-sim.exe" fuse-reset --yes --verify)" "^fuses after: low 0x62, high 0xDF" "pinvale-sim.exe fuse-reset"

echo "--- a C program against the archive's headers and import libraries ---"
include="$drive/$name/include/MorvikPinvale"
for library in MorvikPinvale MorvikPinvaleSim; do
  for import in "lib$library.dll.a" "$library.lib"; do
    program="$bin/download-$library-${import//./-}.exe"
    "$cc" -std=c99 -Wall -Wextra -Werror -I "$include" tests/packaging/windows/download_program.c \
      "$drive/$name/lib/$import" -o "$program"
    output=$(PINVALE_SIM_DEVICES="id=7,version=3" run "$program")
    what="C program with $import"
    expect "$output" "^library $version headers $version\$" "$what"
    if [ "$library" = MorvikPinvale ]; then
      expect "$output" "^devices 0\$" "$what"
      expect "$output" "^open PINVALE_ERROR_NOT_FOUND\$" "$what"
    else
      expect "$output" "^devices 1\$" "$what"
      expect "$output" "^id 7 version 3\$" "$what"
    fi
    rm -f "$program"
  done
done

echo "--- an MSVC-style build against the .lib: clang in MSVC mode, lld-link ---"
for library in MorvikPinvale MorvikPinvaleSim; do
  program="$bin/msvc-$library.exe"
  clang --target=x86_64-pc-windows-msvc -std=c11 -Wall -Wextra -Werror -I "$include" \
    -c tests/packaging/windows/msvc_link_program.c -o "$work/msvc-$library.obj"
  lld-link /nologo /nodefaultlib /subsystem:console /entry:start /out:"$program" "$work/msvc-$library.obj" \
    "$drive/$name/lib/$library.lib" "$("$cc" -print-file-name=libkernel32.a)"
  status=0
  PINVALE_SIM_DEVICES="id=7,version=3" timeout 120 "$wine" "$program" || status=$?
  devices=0
  [ "$library" = MorvikPinvale ] || devices=1
  if [ "$status" = "$devices" ]; then
    echo "  ok: $library.lib with lld-link ($devices devices)"
  else
    fail "$library.lib with lld-link: exit status $status, expected $devices (100: version, 101: list failed)"
  fi
  rm -f "$program"
done

echo "--- the installer, silent, in a fresh Wine prefix ---"
wine_new_prefix "$work/installer"
installed="$WINEPREFIX/drive_c/Program Files/Pinvale"
key=$(cd python && /usr/bin/python3 -c 'from pinvale._library import INSTALLER_KEY; print(INSTALLER_KEY)')
vendor_key=${key%\\*}
uninstall_key="Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${key##*\\}"
start_menu_entries() {
  find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/*' -name '*.lnk' | sed 's|.*/Start Menu/Programs/||' | sort
}
# What an installation leaves: every installed file with its checksum, the
# maker's and the uninstall record's registry keys, the user's PATH and the
# Start-menu entries.
install_state() {
  if [ -d "$installed" ]; then (cd "$installed" && find . -type f -exec md5sum {} + | sort -k 2); fi
  run reg query "HKLM\\$vendor_key" /s
  run reg query "HKLM\\$uninstall_key" /s
  run reg query 'HKCU\Environment' /v PATH
  start_menu_entries
}
# same_state WHAT EXPECTED: the installation's state now must be EXPECTED.
same_state() {
  local now
  now=$(install_state)
  if [ "$now" = "$2" ]; then
    echo "  ok: $1 leaves what one installation leaves"
  else
    fail "$1 leaves another state than one installation:"
    diff <(echo "$2") <(echo "$now") >&2 || true
  fi
}
# The uninstaller copies itself to TEMP and returns at once: wait for every
# program of the prefix to end.
uninstall() {
  run "C:\\Program Files\\Pinvale\\Uninstall.exe" /S
  "$wineserver" -w
}
expect_uninstalled() {
  [ ! -e "$installed" ] || fail "$1 left $(find "$installed" | head -5 | tr '\n' ' ')"
  [ -z "$(start_menu_entries)" ] || fail "$1 left the Start-menu entries $(start_menu_entries | tr '\n' ' ')"
  for left in "HKLM\\$vendor_key" "HKLM\\$uninstall_key"; do
    expect "$(run reg query "$left")" "Unable to find" "the registry key $left after $1"
  done
  # The fresh prefix had no user PATH: none is left, not even an empty one.
  expect "$(run reg query 'HKCU\Environment' /v PATH)" "Unable to find" "the user's PATH after $1"
}

run "$installer" /S /ADD_TO_PATH
for file in "${required[@]}"; do
  [ -f "$installed/$file" ] || fail "the installer did not install $file"
done
[ -f "$installed/Uninstall.exe" ] || fail "the installer made no Uninstall.exe"
# The folder as the Python package finds it, and bin on the user's PATH, once.
expect "$(run reg query "HKLM\\$key" /ve)" 'REG_SZ +C:\\Program Files\\Pinvale$' "the installer's record in HKLM\\$key"
expect "$(run reg query 'HKCU\Environment' /v PATH)" 'REG_EXPAND_SZ +C:\\Program Files\\Pinvale\\bin$' "the user's PATH"
# The entry of Windows' list of installed programs.
record=$(run reg query "HKLM\\$uninstall_key")
vendor=$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
expect "$record" 'UninstallString +REG_SZ +"C:\\Program Files\\Pinvale\\Uninstall.exe"$' "the record's UninstallString"
expect "$record" 'DisplayName +REG_SZ +Pinvale$' "the record's DisplayName"
expect "$record" "DisplayVersion +REG_SZ +${version//./\\.}\$" "the record's DisplayVersion"
expect "$record" "Publisher +REG_SZ +$vendor\$" "the record's Publisher"
expect "$record" 'DisplayIcon +REG_SZ +C:\\Program Files\\Pinvale\\Uninstall\.exe$' "the record's DisplayIcon, a file that has the icon"
# EstimatedSize in kB: what the folder holds.
installed_kb=$(du -sk --apparent-size "$installed" | cut -f1)
estimated=$(sed -n 's/.*EstimatedSize *REG_DWORD *0x\([0-9a-fA-F]*\).*/\1/p' <<<"$record")
if [ -n "$estimated" ] && (( 16#$estimated * 100 >= installed_kb * 95 && 16#$estimated * 100 <= installed_kb * 105 )); then
  echo "  ok: the record's EstimatedSize, $((16#$estimated)) kB for $installed_kb kB"
else
  fail "the record's EstimatedSize is '${estimated:-missing}' for a folder of $installed_kb kB"
fi
# The Start-menu folder has no version in its name, so that an upgrade finds it.
start_menu=$(start_menu_entries)
expect "$start_menu" "^Pinvale/Uninstall\\.lnk\$" "Start-menu entries"
[ ! -f "$build/bin/TestMorvikPinvale.exe" ] ||
  expect "$start_menu" "^Pinvale/Pinvale test console\\.lnk\$" "Start-menu entry of the console"
[ ! -f "$build/bin/TestMorvikPinvaleSim.exe" ] ||
  expect "$start_menu" "^Pinvale/Pinvale test console \\(simulated device\\)\\.lnk\$" "Start-menu entry of the simulated console"
# A new command prompt has the new PATH: pinvale.exe by its plain name.
expect "$(run cmd /c pinvale.exe --version)" "$version_line" "pinvale.exe --version through PATH"
expect "$(run "C:\\Program Files\\Pinvale\\bin\\pinvale.exe" --version)" "$version_line" "installed pinvale.exe --version"
installed_once=$(install_state)

echo "--- installing again over it, /S /ADD_TO_PATH ---"
# The installer runs the old uninstaller first, which takes bin off PATH.
run "$installer" /S /ADD_TO_PATH
same_state "installing again" "$installed_once"

echo "--- the uninstaller ---"
uninstall
expect_uninstalled "uninstalling"

echo "--- an upgrade from an older version ---"
# The same files under an older version number, with the Start-menu folder
# that carried the version, as earlier releases had it.
printf '%s\n' "include(\"$build/CPackConfig.cmake\")" 'set(CPACK_GENERATOR NSIS)' \
  'set(CPACK_PACKAGE_VERSION 1.0.0.0)' 'set(CPACK_NSIS_PACKAGE_NAME "Pinvale 1.0.0.0")' \
  'set(CPACK_PACKAGE_FILE_NAME pinvale-1.0.0.0-win64)' "set(CPACK_PACKAGE_DIRECTORY \"$work/older\")" >"$work/older.cmake"
cpack --config "$work/older.cmake" >/dev/null
run "$work/older/pinvale-1.0.0.0-win64.exe" /S /ADD_TO_PATH
expect "$(start_menu_entries)" "^Pinvale 1\\.0\\.0\\.0/Uninstall\\.lnk\$" "the older version's Start-menu folder"
expect "$(run reg query "HKLM\\$uninstall_key" /v DisplayVersion)" "1\\.0\\.0\\.0\$" "the older version's record"
run "$installer" /S /ADD_TO_PATH
same_state "upgrading from 1.0.0.0" "$installed_once"

echo "--- uninstalling and waiting for it, as README-Windows.txt says ---"
# With _?= the uninstaller runs in place and returns when it is done; it
# cannot remove itself, so the script removes it and the folder after it.
printf '%s\r\n' '"C:\Program Files\Pinvale\Uninstall.exe" /S _?=C:\Program Files\Pinvale' \
  'del "C:\Program Files\Pinvale\Uninstall.exe"' 'rmdir "C:\Program Files\Pinvale"' >"$WINEPREFIX/drive_c/uninstall.bat"
run cmd /c 'C:\uninstall.bat' >/dev/null
rm "$WINEPREFIX/drive_c/uninstall.bat"
expect_uninstalled "uninstalling with _?="

echo "35-windows-download: done in $(( $(date +%s) - started )) s"
[ "$failed" = 0 ] || echo "35-windows-download: FAILED" >&2
exit "$failed"
