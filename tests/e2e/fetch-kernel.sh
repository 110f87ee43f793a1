#!/usr/bin/env bash
# Downloads (never installs) the Debian kernel that linux-image-amd64 depends
# on, and leaves in the cache directory:
#   vmlinux           the uncompressed kernel, bootable by qemu through PVH
#   modules/          the USB and HID modules that the VM loads with insmod,
#                     and virtio-blk with ext4 (and its crc32c) for a VM that mounts a disk
#   version           the kernel release, e.g. 6.1.0-58-amd64
# Usage: fetch-kernel.sh CACHE_DIR. A second run with a warm cache does nothing.
set -euo pipefail
cache=${1:?usage: fetch-kernel.sh CACHE_DIR}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The image package that the meta package points at; its ABI number moves
# with security updates.
# awk reads to the end: an early exit could end apt-cache with SIGPIPE, which
# pipefail would take for a failure.
resolve() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ && !found {print $2; found = 1}'
}
image_pkg=$(resolve)
if [[ -z "$image_pkg" ]]; then
  # A fresh machine may have no package lists yet.
  sudo=""
  [[ "$(id -u)" -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -q >/dev/null || true
  image_pkg=$(resolve)
fi
if [[ -z "$image_pkg" ]]; then
  echo "fetch-kernel: cannot resolve linux-image-amd64 (run apt-get update)" >&2
  exit 1
fi
release=${image_pkg#linux-image-}

if [[ -f "$cache/version" && "$(cat "$cache/version")" == "$release" && -f "$cache/vmlinux" &&
      -f "$cache/modules/crc32c_generic.ko" ]]; then
  exit 0
fi

work=$(mktemp -d "$cache/tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT
( cd "$work" && apt-get download "$image_pkg" >/dev/null 2>&1 ) || {
  echo "fetch-kernel: apt-get download $image_pkg failed" >&2; exit 1; }
deb=$(ls "$work"/*.deb)

# Only the kernel and the module folders that the VM needs.
mkdir -p "$work/root"
dpkg-deb --fsys-tarfile "$deb" |
  tar -x -C "$work/root" --wildcards \
      "./boot/vmlinuz-$release" \
      "./lib/modules/$release/kernel/drivers/usb/common/*" \
      "./lib/modules/$release/kernel/drivers/usb/core/*" \
      "./lib/modules/$release/kernel/drivers/usb/usbip/*" \
      "./lib/modules/$release/kernel/drivers/hid/hid.ko" \
      "./lib/modules/$release/kernel/drivers/hid/hid-generic.ko" \
      "./lib/modules/$release/kernel/drivers/hid/usbhid/*" \
      "./lib/modules/$release/kernel/drivers/virtio/virtio*.ko" \
      "./lib/modules/$release/kernel/drivers/block/virtio_blk.ko" \
      "./lib/modules/$release/kernel/lib/crc16.ko" \
      "./lib/modules/$release/kernel/fs/mbcache.ko" \
      "./lib/modules/$release/kernel/fs/jbd2/*" \
      "./lib/modules/$release/kernel/fs/ext4/*" \
      "./lib/modules/$release/kernel/crypto/crc32c_generic.ko"

# The bzImage carries the kernel as one xz stream: cut it at the first xz
# magic and decompress that stream alone. tail gets SIGPIPE when xz stops
# reading, so that pipeline's status is not checked; the ELF check is.
vmlinuz="$work/root/boot/vmlinuz-$release"
offset=$(LC_ALL=C grep -obUaP '\xFD7zXZ\x00' "$vmlinuz" | head -n1 | cut -d: -f1)
set +o pipefail
tail -c +"$((offset + 1))" "$vmlinuz" | xz -dc --single-stream > "$work/vmlinux" 2>/dev/null
set -o pipefail
if [[ "$(head -c 4 "$work/vmlinux" | od -An -c | tr -d ' ')" != '177ELF' ]]; then
  echo "fetch-kernel: could not extract an ELF vmlinux from $vmlinuz" >&2
  exit 1
fi

rm -rf "$cache/modules"
mkdir -p "$cache/modules"
find "$work/root/lib/modules" -name '*.ko' -exec cp {} "$cache/modules/" \;
mv "$work/vmlinux" "$cache/vmlinux"
echo "$release" > "$cache/version"
echo "fetch-kernel: $release ready in $cache"
