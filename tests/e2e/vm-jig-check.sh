# Sourced by /e2e/suite.sh in the VM when udevd is in the image: jigs told
# apart on the real stack (--serial, --bus, a udev symlink as --path), paths
# that are no hidraw node refused unopened, and the shipped udev rule's access
# for a plugdev member with no seat and none for a user outside the group.
# Adds the number of failed checks to $failed.
jig_failures=0
jig_fail() {
  echo "jig-check: FAIL: $*"
  jig_failures=$((jig_failures + 1))
}
# jig_expect NAME STATUS PATTERN COMMAND...: the command's exit status and a
# fixed text in its output (standard output and error together).
jig_expect() {
  name=$1 want_status=$2 pattern=$3
  shift 3
  output=$("$@" 2>&1)
  status=$?
  if [ "$status" != "$want_status" ]; then
    jig_fail "$name: exit status $status, expected $want_status: $output"
  elif ! printf '%s\n' "$output" | grep -qF -- "$pattern"; then
    jig_fail "$name: output lacks '$pattern': $output"
  else
    echo "jig-check: ok: $name"
  fi
}
# The USB port chain of the device plugged into vhci port N, once its hidraw node is there.
jig_location() {
  tries=0
  until ls -d /sys/devices/platform/vhci_hcd.0/usb*/*-$(($1 + 1))/*:1.0/*/hidraw/hidraw* >/dev/null 2>&1 ||
        [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  basename "$(ls -d /sys/devices/platform/vhci_hcd.0/usb*/*-$(($1 + 1)) 2>/dev/null | head -n1)"
}

mkdir -p /etc /run /lib/udev/rules.d /lib/systemd
cat > /etc/passwd <<'USERS'
root:x:0:0:root:/root:/bin/sh
bench:x:1000:1000:plugdev member:/tmp:/bin/sh
visitor:x:1001:1001:no group:/tmp:/bin/sh
USERS
cat > /etc/group <<'GROUPS'
root:x:0:
plugdev:x:46:bench
bench:x:1000:
visitor:x:1001:
GROUPS

./pinvale-usbip --port 10 --id 5 --serial J-01 --state /tmp/jig-a.state &
jig_a=$!
./pinvale-usbip --port 11 --id 5 --serial J-02 --version 2 --state /tmp/jig-b.state &
jig_b=$!
# Another gadget with the shared IDs but its own manufacturer string.
./pinvale-usbip --port 12 --id 5 --manufacturer someone@else.example --state /tmp/jig-other.state &
jig_other=$!
location_a=$(jig_location 10)
location_b=$(jig_location 11)
location_other=$(jig_location 12)
node_other=/dev/$(basename "$(ls -d /sys/bus/usb/devices/"$location_other"/*:1.0/*/hidraw/hidraw*)")
node_a=/dev/$(basename "$(ls -d /sys/bus/usb/devices/"$location_a"/*:1.0/*/hidraw/hidraw*)")
echo "jig-check: jig A on $location_a ($node_a), jig B on $location_b"

# The shipped rule, and a rule as the README's that names a jig by its port
# (the README's also matches the device's IDs, which the shipped rule holds).
cp /e2e/70-pinvale.rules /lib/udev/rules.d/
echo "SUBSYSTEM==\"hidraw\", SUBSYSTEMS==\"usb\", KERNELS==\"$location_a\", SYMLINK+=\"pinvale-jig1\"" \
  > /lib/udev/rules.d/71-pinvale-jig.rules
ln -sf /bin/udevadm /lib/systemd/systemd-udevd
if /lib/systemd/systemd-udevd --daemon; then
  udevadm trigger --subsystem-match=hidraw --action=add
  udevadm settle --timeout=30 || jig_fail "udevadm settle"

  [ "$(stat -c '%G %a' "$node_a")" = "plugdev 660" ] || jig_fail "$node_a is $(stat -c '%U:%G %a' "$node_a"), not group plugdev 660"
  # The rule matches the strings too: the other gadget is not plugdev's.
  [ "$(stat -c '%G' "$node_other")" != plugdev ] || jig_fail "$node_other (another manufacturer) was given to plugdev"
  [ "$(readlink /dev/pinvale-jig1)" = "$(basename "$node_a")" ] || jig_fail "/dev/pinvale-jig1 -> $(readlink /dev/pinvale-jig1)"

  jig_expect "--serial picks jig B" 0 "firmware version: 2" ./pinvale --serial J-02 version
  jig_expect "--bus picks jig A" 0 "firmware version: 1" ./pinvale --bus "$location_a" version
  jig_expect "--serial and --bus that disagree" 1 "No Pinvale device with serial J-02 on bus $location_a was found." \
    ./pinvale --serial J-02 --bus "$location_a" version
  jig_expect "list shows each serial number" 0 "serial J-02" ./pinvale list
  jig_expect "the udev symlink as --path" 0 "\"id\":5" ./pinvale --path /dev/pinvale-jig1 --json id
  jig_expect "a tty is refused unopened" 1 "not a Pinvale device: a character device of class tty" \
    ./pinvale --path /dev/ttyS0 read
  jig_expect "a directory is not a Pinvale device" 1 "not a Pinvale device: a directory" ./pinvale --path /dev read

  # Users with no seat: a plugdev member may open the jig, a user outside may not.
  jig_expect "a plugdev member opens the jig" 0 "mode D4A0" \
    su -s /bin/sh bench -c "LD_LIBRARY_PATH=/e2e/lib /e2e/pinvale --path $node_a read"
  jig_expect "a plugdev member finds it by port" 0 "firmware version: 1" \
    su -s /bin/sh bench -c "LD_LIBRARY_PATH=/e2e/lib /e2e/pinvale --bus $location_a version"
  jig_expect "a user outside plugdev may not open it" 1 "$node_a is a Pinvale device but you may not open it" \
    su -s /bin/sh visitor -c "LD_LIBRARY_PATH=/e2e/lib /e2e/pinvale --path $node_a read"
  udevadm control --exit
else
  jig_fail "udevd did not start"
fi
rm -f /lib/udev/rules.d/71-pinvale-jig.rules /dev/pinvale-jig1
kill "$jig_a" "$jig_b" "$jig_other"
wait "$jig_a" "$jig_b" "$jig_other"
echo "jig-check: $jig_failures failed"
[ "$jig_failures" -eq 0 ] || failed=$((failed + 1))
