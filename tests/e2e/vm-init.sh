#!/bin/busybox sh
# /init of the end-to-end VM: mounts the kernel file systems, loads the USB/IP
# virtual host controller and the HID stack, runs /e2e/suite.sh and reports
# its status on the serial console as "E2E-RESULT: <status>" before powering off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev   # the kernel does not mount it by itself
mount -t tmpfs tmpfs /tmp
ip link set lo up                 # devices exported over TCP on the loopback

status=0
# No modules.dep and no modprobe here: load in dependency order.
for module in usb-common usbcore usbip-core vhci-hcd hid usbhid hid-generic; do
  if ! insmod "/modules/$module.ko"; then
    echo "e2e: insmod $module failed"
    status=90
  fi
done

if [ "$status" -eq 0 ]; then
  cd /e2e && sh /e2e/suite.sh
  status=$?
fi
echo "E2E-RESULT: $status"
sync
poweroff -f
