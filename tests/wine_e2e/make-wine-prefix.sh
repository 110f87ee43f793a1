#!/usr/bin/env bash
# Makes the Wine prefix for the Wine VM in CACHE_DIR/prefix, once per Wine
# version: a fresh wineboot (no Mono, no Gecko) and winebus set up for the
# VM: its hidraw backend on (it stays off while SDL is enabled and libSDL2
# is absent), no extra device for /dev/input/mice, hot plug through udevd;
# and Wine's null graphics driver, which carries the console's dialog without
# an X server.
# Usage: make-wine-prefix.sh CACHE_DIR
set -euo pipefail
cache=${1:?usage: make-wine-prefix.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[[ -x "$wine" ]] || { echo "make-wine-prefix: $wine not found (package wine64)" >&2; exit 1; }
version=$("$wine" --version)
if [[ -f "$cache/version" && "$(cat "$cache/version")" == "$version" && -f "$cache/prefix/system.reg" ]] &&
   grep -q '"Graphics"="null"' "$cache/prefix/user.reg"; then
  exit 0
fi
rm -rf "$cache/prefix" "$cache/version"
export WINEPREFIX="$cache/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot --init >/dev/null 2>&1
key='HKLM\System\CurrentControlSet\Services\winebus'
for setting in "Enable SDL=0" "DisableInput=1" "DisableUdevd=0"; do
  "$wine" reg add "$key" /v "${setting%=*}" /t REG_DWORD /d "${setting#*=}" /f >/dev/null 2>&1
done
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# The server writes the registry files when it ends.
"$wineserver" -w || true
grep -q '"Enable SDL"=dword:00000000' "$cache/prefix/system.reg" && grep -q '"Graphics"="null"' "$cache/prefix/user.reg" || {
  echo "make-wine-prefix: winebus settings did not reach the registry" >&2; exit 1; }
# The prefix's system DLLs are byte copies of Wine's own: hard links to them
# keep one copy (in the cache and on the VM's disk) where the file systems allow.
dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
( cd "$WINEPREFIX" && find . -type f -name '*.*' ) | while read -r file; do
  original="$dlls/${file##*/}"
  if [[ -f "$original" ]] && cmp -s "$original" "$WINEPREFIX/$file"; then
    ln -f "$original" "$WINEPREFIX/$file" 2>/dev/null || true
  fi
done
echo "$version" > "$cache/version"
echo "make-wine-prefix: $version prefix ready in $cache/prefix"
