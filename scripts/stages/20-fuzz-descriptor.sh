#!/usr/bin/env bash
# Fuzzes the report-descriptor parser, then what a client sends pinvale-usbip's
# server (its first request and an import's URB commands), with libFuzzer
# (clang, AddressSanitizer, UndefinedBehaviorSanitizer) for a bounded time
# each. Fails on any finding; the crashing input is left in
# build/fuzz/findings (build/fuzz/usbip-findings for the server).
# FUZZ_SECONDS sets the descriptor parser's time (default 60),
# USBIP_FUZZ_SECONDS the server's (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-60}
usbip_seconds=${USBIP_FUZZ_SECONDS:-60}
out="$root/build/fuzz"

if ! command -v clang++ >/dev/null; then
  echo "20-fuzz-descriptor: clang++ not found (install the packages in deps/linux.txt)" >&2
  exit 1
fi

mkdir -p "$out/corpus" "$out/findings" "$out/usbip-corpus" "$out/usbip-findings"
# Only the fuzz targets and what they test are built; the console needs no Qt here.
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target descriptor_fuzzer usbip_request_fuzzer
fuzzer="$out/tree/tests/fuzz/descriptor_fuzzer"

# The working corpus grows from run to run; the seeds come from the repository.
# Descriptors are at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
echo "fuzzing the report-descriptor parser for ${seconds} s"
"$fuzzer" "$out/corpus" "$root/tests/fuzz/corpus" \
  -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 2>"$out/fuzz.log" || {
  status=$?
  tail -n 60 "$out/fuzz.log" >&2
  echo "20-fuzz-descriptor: finding (exit $status), input in $out/findings" >&2
  exit 1
}
grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$out/fuzz.log" | tail -n 3

# A request is at most 40 bytes; the URB commands behind an import are read
# up to 4096 bytes (UsbipRequestFuzzer.cpp), so longer inputs add nothing.
echo "fuzzing the USB/IP server's request and URB command handling for ${usbip_seconds} s"
"$out/tree/tests/fuzz/usbip_request_fuzzer" "$out/usbip-corpus" "$root/tests/fuzz/usbip-request-corpus" \
  -max_total_time="$usbip_seconds" -max_len=4136 -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$out/usbip-findings/" -print_final_stats=1 2>"$out/usbip-fuzz.log" || {
  status=$?
  tail -n 60 "$out/usbip-fuzz.log" >&2
  echo "20-fuzz-descriptor: finding in the USB/IP server (exit $status), input in $out/usbip-findings" >&2
  exit 1
}
grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$out/usbip-fuzz.log" | tail -n 3
echo "20-fuzz-descriptor: no finding"
