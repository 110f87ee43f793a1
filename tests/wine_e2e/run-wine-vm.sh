#!/usr/bin/env bash
# Runs the Windows programs of the MinGW cross build under Wine inside a qemu
# VM with Debian's stock kernel, against virtual Pinvale devices
# (pinvale-usbip on vhci_hcd): the library's Windows backend goes through
# Wine's SetupAPI, HID.DLL and winebus to the kernel's hidraw nodes.
#
# Usage: run-wine-vm.sh LINUX_BUILD WINDOWS_BUILD [--bench] [--filter GTEST_FILTER]
#   LINUX_BUILD    a built tree with pinvale-usbip and feature_ioctl_loop
#   WINDOWS_BUILD  the windows preset's tree with wine_e2e_tests, wine_e2e_bench,
#                  wine_e2e_c_interface, pinvale and the Wine test build of
#                  MorvikPinvale.dll
#   --bench        also run the benchmark and print its table
# Exit status: 0 when every part in the VM passed; 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/tests/wine_e2e"
usage="usage: run-wine-vm.sh LINUX_BUILD WINDOWS_BUILD [--bench] [--filter F]"
linux_build=$(cd "${1:?$usage}" && pwd)
windows_build=$(cd "${2:?$usage}" && pwd)
shift 2
source "$root/tests/e2e/vm-common.sh"
vm_read_options run-wine-vm.sh "$@"
started=$(date +%s)

kernel="$root/build/cache/e2e-kernel"
"$root/tests/e2e/fetch-kernel.sh" "$kernel"

stage="$linux_build/wine-vm"
rm -rf "$stage"
mkdir -p "$stage"
disk="$stage/root"

# --- the disk: a root file system with Wine, a prefix and the programs ---
mkdir -p "$disk"/{bin,dev,proc,sys,tmp,run,lib/systemd,lib64,etc,wine-e2e/bin,wine-e2e/cli}
cp "$(command -v busybox)" "$disk/bin/busybox"

# Every shared library of the given programs, at its own path (the loader
# finds them there without a cache).
copy_libraries() {
  ldd "$@" 2>/dev/null | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// && $1 !~ /:$/ {print $1}' | sort -u |
    while read -r library; do
      mkdir -p "$disk$(dirname "$library")"
      cp -L "$library" "$disk$library"
    done
}
# Hard links where the file systems allow it: nothing writes these files.
link_tree() { cp -al "$1" "$2" 2>/dev/null || cp -a "$1" "$2"; }

wine_libs=/usr/lib/x86_64-linux-gnu/wine
mkdir -p "$disk/usr/lib/x86_64-linux-gnu" "$disk/usr/share/fonts/truetype"
link_tree /usr/lib/wine "$disk/usr/lib/wine"
link_tree "$wine_libs" "$disk$wine_libs"
link_tree /usr/share/wine "$disk/usr/share/wine"
# Wine's processes fault without a font; FreeType and fontconfig are loaded at
# run time, libgcc_s for thread cancellation.
cp -a /etc/fonts "$disk/etc/fonts"
cp -a /usr/share/fonts/truetype/dejavu "$disk/usr/share/fonts/truetype/"
dlopened=()
for soname in libfreetype.so.6 libfontconfig.so.1 libgcc_s.so.1; do
  # awk reads to the end: an early exit would leave ldconfig with SIGPIPE.
  dlopened+=("$(ldconfig -p | awk -v n="$soname" '$1 == n && /x86-64/ && !found {print $NF; found = 1}')")
done
for library in "${dlopened[@]}"; do mkdir -p "$disk$(dirname "$library")"; cp -L "$library" "$disk$library"; done
unix="$wine_libs/x86_64-unix"
copy_libraries /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 "${dlopened[@]}" \
  "$unix"/{ntdll,win32u,winebus,mountmgr,nsiproxy,ws2_32,bcrypt,secur32,crypt32,dnsapi,netapi32}.so
# udevd, which passes hot plug on to winebus.
udevadm=$(command -v udevadm || true)
[[ -n "$udevadm" ]] || { echo "run-wine-vm.sh: udevadm is missing (package udev)" >&2; exit 2; }
cp "$udevadm" "$disk/bin/udevadm"
copy_libraries "$udevadm"

# The programs.
for program in test_tools/usbip_device/pinvale-usbip tests/wine_e2e/feature_ioctl_loop; do
  [[ -x "$linux_build/$program" ]] || { echo "run-wine-vm.sh: $linux_build/$program is missing" >&2; exit 2; }
  install -m 755 "$linux_build/$program" "$disk/wine-e2e/"
done
windows_bin="$windows_build/bin"
for program in wine_e2e_tests.exe wine_e2e_bench.exe wine_e2e_c_interface.exe wine_e2e_exchange_lock.exe pinvale.exe \
  TestMorvikPinvale.exe wine_e2e_console.exe; do
  [[ -f "$windows_bin/$program" ]] || { echo "run-wine-vm.sh: $windows_bin/$program is missing" >&2; exit 2; }
done
cp "$windows_bin"/{wine_e2e_tests,wine_e2e_bench}.exe "$disk/wine-e2e/bin/"
# pinvale.exe, the console, the C programs and the console's driver beside the
# Wine test build of MorvikPinvale.dll, which expects Wine's manufacturer string.
cp "$windows_bin"/{pinvale,wine_e2e_c_interface,wine_e2e_exchange_lock,TestMorvikPinvale,wine_e2e_console}.exe \
  "$windows_build/tests/wine_e2e/wine-hidraw/MorvikPinvale.dll" "$disk/wine-e2e/cli/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  runtime=$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)
  cp "$runtime" "$disk/wine-e2e/bin/"
  cp "$runtime" "$disk/wine-e2e/cli/"
done
cp "$here/wine-vm-suite.sh" "$disk/wine-e2e/suite.sh"
{
  echo "bench=$bench"
  [[ -z "$filter" ]] || echo "gtest_args='--gtest_filter=$filter'"
} > "$disk/wine-e2e/settings"

# The prefix, made on the host (the VM would take much longer) and cached.
"$here/make-wine-prefix.sh" "$root/build/cache/wine-prefix"
link_tree "$root/build/cache/wine-prefix/prefix" "$disk/prefix"

size_kb=$(( $(du -sk "$disk" | cut -f1) * 11 / 10 + 65536 ))
mke2fs -q -F -t ext2 -b 4096 -d "$disk" "$stage/disk.img" "${size_kb}k"

# --- the initramfs: busybox, the modules and /init ---
initrd="$stage/initrd"
mkdir -p "$initrd"/{bin,dev,proc,sys,modules}
cp "$(command -v busybox)" "$initrd/bin/busybox"
cp "$kernel"/modules/*.ko "$initrd/modules/"
install -m 755 "$here/wine-vm-init.sh" "$initrd/init"
( cd "$initrd" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null ) > "$stage/initrd.cpio"
echo "run-wine-vm.sh: images ready in $(( $(date +%s) - started )) s (disk $(( size_kb / 1024 )) MB)"

# SMAP off: with it the guest kernel faults on Wine's system-call return.
vm_boot run-wine-vm.sh "$kernel" "$stage/initrd.cpio" "$stage/console.log" 900 -cpu max,smap=off -m 2048 \
  -drive "file=$stage/disk.img,if=virtio,format=raw,snapshot=on"
echo "run-wine-vm.sh: VM run done, $(( $(date +%s) - started )) s in all"
if [[ "$vm_result" != 0 ]]; then
  echo "run-wine-vm.sh: tests failed in the Wine VM (status $vm_result)" >&2
  exit 1
fi
echo "run-wine-vm.sh: all Wine end-to-end tests passed"
