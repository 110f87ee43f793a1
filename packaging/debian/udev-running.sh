# A udev daemon that answers: none in a container or a chroot, where
# "udevadm control" would only print "Failed to send reload request".
udev_running() {
    command -v udevadm >/dev/null 2>&1 && udevadm control --ping >/dev/null 2>&1
}
