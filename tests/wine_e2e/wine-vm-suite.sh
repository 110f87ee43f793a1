# Runs inside the Wine VM, in the disk's root (from /init): plugs virtual
# Pinvale devices, starts udevd and Wine, runs the Windows test programs and
# the command-line tool, then the benchmark when asked for. Exit status: the
# number of failed parts.
/bin/busybox --install -s /bin
. /wine-e2e/settings
export PATH=/bin:/usr/lib/wine
export LD_LIBRARY_PATH=/lib/x86_64-linux-gnu
export HOME=/tmp WINEPREFIX=/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exchange=/tmp/wine-e2e   # shared with GuestFiles.cpp
mkdir -p "$exchange"
failed=0
fail() { echo "wine-e2e: FAILED: $*"; failed=$((failed + 1)); }

# Wine refuses a prefix that another user owns.
[ "$(stat -c %u "$WINEPREFIX")" = 0 ] || chown -R 0:0 "$WINEPREFIX"

# plug PORT [pinvale-usbip options]: a device without a manufacturer string
# (Wine's product string is then exactly its USB product string); waits for
# its hidraw node and notes it in $exchange/portPORT.node, its options in
# $exchange/portPORT.options.
plug() {
  port=$1
  shift
  echo "$@" > "$exchange/port$port.options"
  /wine-e2e/pinvale-usbip --port "$port" --manufacturer '' --state "$exchange/port$port.state" "$@" &
  tries=0
  while [ "$tries" -lt 200 ]; do
    for node in /sys/devices/platform/vhci_hcd.0/usb*/*-$((port + 1))/*:1.0/*/hidraw/hidraw*; do
      if [ -e "$node" ]; then
        basename "$node" > "$exchange/port$port.node"
        return 0
      fi
    done
    sleep 0.05
    tries=$((tries + 1))
  done
  fail "device on port $port did not appear"
  return 1
}

# state PORT KEY: a value the device program printed when it ended.
state() { sed -n "s/^$2=//p" "$exchange/port$1.state" 2>/dev/null; }

# option PORT NAME: the value of a pinvale-usbip option the port was plugged with.
option() {
  name=$2
  set -- $(cat "$exchange/port$1.options")
  while [ $# -gt 1 ]; do
    [ "$1" = "$name" ] && { echo "$2"; return; }
    shift
  done
}

# wine_run LOG PROGRAM ARGS: Wine writes terminal escapes to the console, so
# the program's output goes to a file that is printed afterwards.
wine_run() {
  log=$1
  shift
  timeout 120 wine64 "$@" > "$log" 2>&1
  result=$?
  tr -d '\r' < "$log"
  return "$result"
}

# Unplug requests of the Windows programs (GuestFiles.cpp): a file
# $exchange/unplug-PORT asks for that port's detach.
watch_unplug_requests() {
  while :; do
    for request in "$exchange"/unplug-*; do
      [ -e "$request" ] || continue
      rm -f "$request"
      echo "${request##*-}" > /sys/devices/platform/vhci_hcd.0/detach
    done
    sleep 0.02
  done
}
watch_unplug_requests &
watcher=$!

# Hot plug reaches Wine through udevd (winebus listens to it).
ln -sf /bin/udevadm /lib/systemd/systemd-udevd
/lib/systemd/systemd-udevd --daemon || fail "udevd did not start"

# The search and command tests (WineDeviceTest.cpp lists the devices).
plug 0 --id 3 --version 5 --analog 0x123,0x234,0x345 &&
plug 1 --id 7 --version 4 &&
plug 2 --id 5 --product PINVALE &&
plug 3 --id 5 --product-id 05dc &&
plug 4 --id 9 &&
plug 5 --id 1 --version 6 --chip &&
plug 6 --id 2 --version 8 || fail "devices for the library tests"

wineserver -p   # one server for every program: each later start is quick
started=$(date +%s)
wine_run "$exchange/tests.log" /wine-e2e/bin/wine_e2e_tests.exe $gtest_args || fail "wine_e2e_tests"
echo "wine-e2e: library tests took $(( $(date +%s) - started )) s (Wine's cold start included)"
# Ports the tests unplug themselves (not under a filter).
for port in 0 4; do echo "$port" > /sys/devices/platform/vhci_hcd.0/detach 2>/dev/null; done

# The C interface from a C program, with the DLL pinvale.exe loads: the
# Pinvales left plugged, beside the impostors and Wine's own devices.
pinvales=
for port in 1 5 6; do pinvales="$pinvales $(option $port --id):$(option $port --version)"; done
started=$(date +%s)
wine_run "$exchange/c_interface.log" /wine-e2e/cli/wine_e2e_c_interface.exe "$(option 2 --id)" $pinvales ||
  fail "wine_e2e_c_interface"
echo "wine-e2e: C interface program took $(( $(date +%s) - started )) s"
for port in 1 2 3; do echo "$port" > /sys/devices/platform/vhci_hcd.0/detach 2>/dev/null; done

# Two Windows programs on one device, one reading its ID the console's way,
# the other its state: neither may get a value that is not the device's.
if plug 9 --id 11 --version 12 --external-levels 9; then
  started=$(date +%s)
  ( cd /wine-e2e/cli && timeout 300 wine64 wine_e2e_exchange_lock.exe id 11 11 1000 > "$exchange/lock-id.log" 2>&1 ) &
  id_reader=$!
  ( cd /wine-e2e/cli && timeout 300 wine64 wine_e2e_exchange_lock.exe state 11 9 1000 > "$exchange/lock-state.log" 2>&1 ) &
  state_reader=$!
  wait "$id_reader" || fail "two programs on one device: the ID reader"
  wait "$state_reader" || fail "two programs on one device: the state reader"
  tr -d '\r' < "$exchange/lock-id.log"
  tr -d '\r' < "$exchange/lock-state.log"
  echo "wine-e2e: two programs on one device took $(( $(date +%s) - started )) s"
  # Two handles in one program: on one thread (the second waits out the 5.5 s
  # bound once), then value requests set on one thread and read on another.
  started=$(date +%s)
  wine_run "$exchange/lock-one-thread.log" /wine-e2e/cli/wine_e2e_exchange_lock.exe one-thread 11 11 9 1 ||
    fail "two handles on one thread"
  wine_run "$exchange/lock-across-threads.log" /wine-e2e/cli/wine_e2e_exchange_lock.exe across-threads 11 11 9 100 ||
    fail "value requests set on one thread, read on another"
  echo "wine-e2e: two handles in one program took $(( $(date +%s) - started )) s"
  echo 9 > /sys/devices/platform/vhci_hcd.0/detach 2>/dev/null
else
  fail "device for the two-program check"
fi

# The command-line tool on a device with a simulated ATtiny45.
if [ -z "$gtest_args" ]; then
  cd /wine-e2e/cli
  wine_run "$exchange/info.log" pinvale.exe info || fail "pinvale info"
  wine_run "$exchange/read.log" pinvale.exe read || fail "pinvale read"
  wine_run "$exchange/fuse.log" pinvale.exe fuse-reset --yes --verify || fail "pinvale fuse-reset"
  tr -d '\r' < "$exchange/fuse.log" | grep -q "^fuses after: low 0x62, high 0xDF$" || fail "fuse-reset output"
  cd /
  echo 5 > /sys/devices/platform/vhci_hcd.0/detach
  sleep 0.5
  [ "$(state 5 chip_fuse_low)" = 0x62 ] && [ "$(state 5 chip_fuse_high)" = 0xDF ] ||
    fail "the chip's fuses are $(state 5 chip_fuse_low)/$(state 5 chip_fuse_high), not 0x62/0xDF"
fi

if [ "$bench" = 1 ]; then
  echo "=== Wine benchmark ==="
  node=$(cat "$exchange/port6.node")
  /wine-e2e/feature_ioctl_loop "$node" 500 > "$exchange/ioctl.txt" || fail "bare ioctl loop"
  wine_run "$exchange/bench.log" /wine-e2e/bin/wine_e2e_bench.exe || fail "wine_e2e_bench"
  /wine-e2e/feature_ioctl_loop "$node" 500 >> "$exchange/ioctl.txt" || fail "bare ioctl loop"
  echo "bare ioctl runs before and after (set, get µs): $(tr '\n' ' ' < "$exchange/ioctl.txt")"
fi

kill "$watcher"
for port in 5 6; do echo "$port" > /sys/devices/platform/vhci_hcd.0/detach 2>/dev/null; done

# The console (TestMorvikPinvale.exe, as shipped) on the one Pinvale then
# plugged, which has a simulated ATtiny45: Initialize, Read ID, Read Data and
# Reset Fuse Bits, clicked by its driver; then the chip's own fuses.
if [ -z "$gtest_args" ]; then
  console_port=0
  if plug "$console_port" --id 11 --version 2 --analog 0x123,0x234,0x345 --chip; then
    cd /wine-e2e/cli
    started=$(date +%s)
    wine_run "$exchange/console.log" wine_e2e_console.exe 11 2 291 564 837 || fail "wine_e2e_console"
    echo "wine-e2e: console took $(( $(date +%s) - started )) s"
    cd /
    echo "$console_port" > /sys/devices/platform/vhci_hcd.0/detach
    sleep 0.5
    [ "$(state $console_port chip_fuse_low)" = 0x62 ] && [ "$(state $console_port chip_fuse_high)" = 0xDF ] ||
      fail "after the console's fuse reset the chip's fuses are $(state $console_port chip_fuse_low)/$(state $console_port chip_fuse_high)"
  else
    fail "device for the console"
  fi
fi
wineserver -k
sleep 0.5
# A device program still running would mean a port left attached.
if pidof pinvale-usbip >/dev/null; then
  fail "a device program is still running"
fi
exit "$failed"
