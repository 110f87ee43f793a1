#!/usr/bin/env bash
# Runs the end-to-end tests in a qemu VM with Debian's stock kernel: the real
# usbcore, usbhid and hidraw drive virtual Pinvale devices (pinvale-usbip on
# vhci_hcd), and the project's binaries run against them.
#
# Usage: run-vm.sh BUILD_DIR [--bench] [--filter GTEST_FILTER]
#   BUILD_DIR   a configured and built tree with pinvale-usbip, pinvale_e2e_tests,
#               pinvale_e2e_bench, c_interface_e2e, pinvale and libMorvikPinvale.so;
#               tst_console_real_usb
#               (the console on the real backend) runs too when it is built
#   --bench     also run the benchmark and print its table
# Exit status: the VM's test status (0 = all passed); 1 when no result came out.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run-vm.sh BUILD_DIR [--bench] [--filter F]}" && pwd)
shift
source "$root/tests/e2e/vm-common.sh"
vm_read_options run-vm.sh "$@"

cache="$root/build/cache/e2e-kernel"
"$root/tests/e2e/fetch-kernel.sh" "$cache"

stage="$build/e2e-vm"
rm -rf "$stage"
mkdir -p "$stage/image"/{bin,dev,proc,sys,tmp,modules,e2e}
image="$stage/image"

cp "$(command -v busybox)" "$image/bin/busybox"
if ldd "$image/bin/busybox" >/dev/null 2>&1; then  # ldd fails on a static binary
  echo "run-vm.sh: busybox is not static; install busybox-static" >&2
  exit 2
fi
cp "$cache"/modules/*.ko "$image/modules/"
install -m 755 "$root/tests/e2e/vm-init.sh" "$image/init"
install -m 755 "$root/tests/e2e/vm-suite.sh" "$image/e2e/suite.sh"

# Programs and every shared library they load. The libraries go to /e2e/lib
# (the suite sets LD_LIBRARY_PATH; build paths may sit under /tmp, which the
# VM mounts over), the dynamic loader to the path compiled into the programs.
mkdir -p "$image/e2e/lib"
copy_libraries() {
  { ldd "$1" 2>/dev/null || true; } |
    awk '$2 == "=>" && $3 ~ /^\// {print $3}' |
    while read -r library; do cp -L "$library" "$image/e2e/lib/"; done
}
copy_with_libraries() {
  local program=$1
  install -m 755 "$program" "$image/e2e/"
  copy_libraries "$program"
  { ldd "$program" 2>/dev/null || true; } |
    awk '$1 ~ /^\// {print $1}' |
    while read -r loader; do
      mkdir -p "$image$(dirname "$loader")"
      cp -L "$loader" "$image$loader"
    done
}
for program in test_tools/usbip_device/pinvale-usbip tests/e2e/pinvale_e2e_tests tests/e2e/pinvale_e2e_bench \
               tests/e2e/c_interface_e2e cli/pinvale; do
  if [[ ! -x "$build/$program" ]]; then
    echo "run-vm.sh: $build/$program is missing; build it first" >&2
    exit 2
  fi
  copy_with_libraries "$build/$program"
done
# The console test, when built: Qt with its offscreen platform plugin.
console=0
if [[ -x "$build/tests/e2e/tst_console_real_usb" ]]; then
  console=1
  copy_with_libraries "$build/tests/e2e/tst_console_real_usb"
  plugin=$(find /usr/lib -path '*/qt6/plugins/platforms/libqoffscreen.so' | head -n1)
  if [[ -z "$plugin" ]]; then
    echo "run-vm.sh: Qt's offscreen platform plugin is missing (qt6-base-dev)" >&2
    exit 2
  fi
  mkdir -p "$image/e2e/plugins/platforms"
  cp "$plugin" "$image/e2e/plugins/platforms/"
  { ldd "$plugin" 2>/dev/null || true; } | awk '$2 == "=>" && $3 ~ /^\// {print $3}' |
    while read -r library; do cp -L "$library" "$image/e2e/lib/"; done
fi
# The Python package, with the part of Debian's Python that it needs: the
# interpreter at its own path (it finds its modules from there), the standard
# modules that the package and its check import (found by importing them
# here, about 1.5 MB) and the libraries of both.
python=0
if [[ -x /usr/bin/python3 ]]; then
  python=1
  interpreter=$(readlink -f /usr/bin/python3)
  mkdir -p "$image/usr/bin" "$image/e2e/python"
  cp "$interpreter" "$image$interpreter"
  copy_libraries "$interpreter"
  PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/python" "$interpreter" -S -c '
import sys, ctypes, time, pinvale
for module in list(sys.modules.values()):
    path = getattr(module, "__file__", None) or ""
    if path.startswith(sys.base_prefix + "/lib/python"):
        print(path)' |
    while read -r module; do
      cp --parents "$module" "$image/"
      [[ "$module" != *.so ]] || copy_libraries "$module"
    done
  cp -r "$root/python/pinvale" "$image/e2e/python/"
  cp "$root/tests/e2e/vm_python_check.py" "$image/e2e/python/"
fi
# Debian's USB/IP client at its own path, for the devices exported over TCP:
# its libraries, the ID names that 'usbip list' prints, and the folder where
# 'usbip attach' records its connections.
usbip=$(command -v usbip || echo /usr/sbin/usbip)
if [[ ! -x "$usbip" ]]; then
  echo "run-vm.sh: Debian's usbip is missing (package usbip)" >&2
  exit 2
fi
mkdir -p "$image/usr/sbin" "$image/usr/share/misc" "$image/var/run"
cp "$usbip" "$image/usr/sbin/usbip"
copy_libraries "$usbip"
cp -L /usr/share/misc/usb.ids "$image/usr/share/misc/"
# udevd with the shipped rule, for the jig and access checks (vm-jig-check.sh).
udev=0
if udevadm=$(command -v udevadm); then
  udev=1
  install -m 755 "$udevadm" "$image/bin/udevadm"
  copy_libraries "$udevadm"
  cp "$build/udev/70-pinvale.rules" "$image/e2e/"   # generated with the device's IDs
  cp "$root/tests/e2e/vm-jig-check.sh" "$image/e2e/jig-check.sh"
fi
{
  echo "bench=$bench"
  echo "udev=$udev"
  echo "console=$console"
  echo "python=$python"
  echo "python_interpreter=${interpreter:-}"
  echo "filter='$filter'"
} > "$image/e2e/settings"

( cd "$image" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null ) > "$stage/initrd.cpio"

vm_boot run-vm.sh "$cache" "$stage/initrd.cpio" "$stage/console.log" 600 -m 1024
# Several failures must not add up to 0: any non-zero status is 1.
if [[ "$vm_result" != 0 ]]; then
  echo "run-vm.sh: tests failed in the VM (status $vm_result)" >&2
  exit 1
fi
echo "run-vm.sh: all end-to-end tests passed"
