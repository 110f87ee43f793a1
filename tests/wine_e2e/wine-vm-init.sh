#!/bin/busybox sh
# /init of the Wine VM: loads the USB/IP host controller, the HID stack and
# the virtio disk with ext4, mounts the second disk (a root file system with
# Wine, its prefix and the test programs), enters it and runs
# /wine-e2e/suite.sh there. Reports "E2E-RESULT: <status>" on the serial
# console before powering off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev   # the kernel does not mount it by itself

status=0
# No modules.dep and no modprobe here: load in dependency order.
for module in usb-common usbcore usbip-core vhci-hcd hid usbhid hid-generic \
              virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci virtio_blk \
              crc16 crc32c_generic mbcache jbd2 ext4; do
  if ! insmod "/modules/$module.ko"; then
    echo "wine-e2e: insmod $module failed"
    status=90
  fi
done

root=/disk
mkdir -p "$root"
tries=0
while [ ! -b /dev/vda ] && [ "$tries" -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
if [ "$status" -eq 0 ] && mount -t ext4 /dev/vda "$root"; then
  mount --bind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  chroot "$root" /bin/busybox sh /wine-e2e/suite.sh
  status=$?
elif [ "$status" -eq 0 ]; then
  echo "wine-e2e: cannot mount the Wine disk; block devices: $(ls /sys/block)"
  dmesg | tail -n 15
  status=91
fi
echo "E2E-RESULT: $status"
sync
poweroff -f
