#!/usr/bin/env bash
# Fuzzes the report-descriptor parser with libFuzzer (clang, AddressSanitizer,
# UndefinedBehaviorSanitizer) for a bounded time. Fails on any finding; the
# crashing input is left in build/fuzz/findings.
# FUZZ_SECONDS sets the time (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-60}
out="$root/build/fuzz"

if ! command -v clang++ >/dev/null; then
  echo "20-fuzz-descriptor: clang++ not found (install the packages in deps/linux.txt)" >&2
  exit 1
fi

mkdir -p "$out/corpus" "$out/findings"
# Only the parser and the fuzz target are built; the console needs no Qt here.
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target descriptor_fuzzer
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
echo "20-fuzz-descriptor: no finding"
