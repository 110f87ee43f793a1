# Runs inside the VM (from /init, in /e2e): the end-to-end tests, then the
# benchmark when asked for. Exit status: the number of failed parts.
. /e2e/settings
export LD_LIBRARY_PATH=/e2e/lib
failed=0
if [ -n "$filter" ]; then
  ./pinvale_e2e_tests --gtest_filter="$filter" || failed=$((failed + 1))
else
  ./pinvale_e2e_tests || failed=$((failed + 1))
fi
if [ "$console" = 1 ] && [ -z "$filter" ]; then
  mkdir -p -m 700 /tmp/xdg-runtime
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/e2e/plugins XDG_RUNTIME_DIR=/tmp/xdg-runtime \
    HOME=/tmp ./tst_console_real_usb || failed=$((failed + 1))
fi
# The Python package on the real backend, against one device it plugs itself.
if [ "$python" = 1 ] && [ -z "$filter" ]; then
  port=14
  mkfifo /tmp/python-device.control
  ./pinvale-usbip --port $port --id 7 --version 3 --external-levels 9 --analog 512,300,1023 \
    --state /tmp/python-device.state --control /tmp/python-device.control &
  device=$!
  tries=0
  until ls /sys/devices/platform/vhci_hcd.0/usb*/*-$((port + 1))/*:1.0/*/hidraw/hidraw* >/dev/null 2>&1 ||
        [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  python_bench=
  [ "$bench" = 1 ] && python_bench=--bench
  PYTHONPATH=/e2e/python PINVALE_LIBRARY=/e2e/lib/libMorvikPinvale.so.1 \
    "$python_interpreter" -S /e2e/python/vm_python_check.py --faults /tmp/python-device.control $python_bench ||
    failed=$((failed + 1))
  kill "$device"
  wait "$device"
fi
# Jigs told apart and the udev rule's access, when udevd is in the image.
if [ "$udev" = 1 ] && [ -z "$filter" ]; then
  . /e2e/jig-check.sh
fi
if [ "$bench" = 1 ]; then
  echo "=== benchmark ==="
  ./pinvale_e2e_bench || failed=$((failed + 1))
fi
# A descriptor left open in a device program would keep it running.
if pidof pinvale-usbip >/dev/null; then
  echo "e2e: a device program is still running"
  failed=$((failed + 1))
fi
exit "$failed"
