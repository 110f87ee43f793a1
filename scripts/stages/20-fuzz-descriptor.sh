#!/usr/bin/env bash
# Fuzzes the report-descriptor parser, then what a client sends pinvale-usbip's
# server (its first request and an import's URB commands), with libFuzzer
# (clang, AddressSanitizer, UndefinedBehaviorSanitizer) for a bounded time
# each. Fails on any finding; the crashing input is left in
# build/fuzz/descriptor-findings (build/fuzz/usbip-findings for the server).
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

# Only the fuzz targets and what they test are built; the console needs no Qt here.
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target descriptor_fuzzer usbip_request_fuzzer

# fuzz NAME TARGET SEEDS SECONDS MAX_LEN WHAT: runs one fuzzer for a bounded
# time; its working corpus in $out/NAME-corpus grows from run to run, the
# seeds come from the repository, a finding stops the stage.
fuzz() {
  local name=$1 target=$2 seeds=$3 time=$4 max_len=$5 what=$6 status
  mkdir -p "$out/$name-corpus" "$out/$name-findings"
  echo "fuzzing $what for ${time} s"
  "$out/tree/tests/fuzz/$target" "$out/$name-corpus" "$root/tests/fuzz/$seeds" \
    -max_total_time="$time" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 \
    -artifact_prefix="$out/$name-findings/" -print_final_stats=1 2>"$out/$name.log" || {
    status=$?
    tail -n 60 "$out/$name.log" >&2
    echo "20-fuzz-descriptor: finding in $what (exit $status), input in $out/$name-findings" >&2
    exit 1
  }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb|cov:" "$out/$name.log" | tail -n 3
}

# Descriptors are at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
fuzz descriptor descriptor_fuzzer corpus "$seconds" 4096 "the report-descriptor parser"
# A request is at most 40 bytes; the URB commands behind an import are read
# up to 4096 bytes (UsbipRequestFuzzer.cpp), so longer inputs add nothing.
fuzz usbip usbip_request_fuzzer usbip-request-corpus "$usbip_seconds" 4136 \
  "the USB/IP server's request and URB command handling"
echo "20-fuzz-descriptor: no finding"
