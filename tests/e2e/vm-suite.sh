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
