#!/usr/bin/env bash
# Runs the README's commands for a newcomer as written and compares what they
# print with what the README shows. The blocks are the ```sh blocks right
# below a line "<!-- first-hour -->"; in them a line "$ COMMAND" is run by bash
# and the lines up to the next "$ " are its expected output (standard output
# and standard error together).
#   run_first_hour.sh README PROGRAM_DIR
# PROGRAM_DIR holds the build tree's programs (pinvale-sim), put first in PATH;
# the simulated device starts as a newcomer's does, with no PINVALE_SIM_*.
set -euo pipefail
readme=$1
PATH="$(cd "$2" && pwd):$PATH"
export PATH
unset PINVALE_SIM_DEVICES PINVALE_SIM_TRACE
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

commands=0
failures=0
analog_shown=false
command=""
expected=""

# Runs the pending command, if any, and compares its output.
check_pending() {
  [ -n "$command" ] || return 0
  commands=$((commands + 1))
  local actual
  actual=$(cd "$work" && bash -c "$command" 2>&1 </dev/null) || true
  if [ "$actual" != "$expected" ]; then
    failures=$((failures + 1))
    printf 'README command: %s\n--- the README shows:\n%s\n--- it printed:\n%s\n\n' "$command" "$expected" "$actual"
  fi
  [[ $command != *pinvale-sim* ]] || ! grep -Eq 'ADC[023]=[0-9]' <<<"$actual" || analog_shown=true
  command=""
  expected=""
}

marked=false
in_block=false
while IFS= read -r line; do
  if $in_block; then
    if [ "$line" = '```' ]; then
      check_pending
      in_block=false
    elif [[ $line == '$ '* ]]; then
      check_pending
      command=${line#'$ '}
    else
      expected+="${expected:+$'\n'}$line"
    fi
    continue
  fi
  [ "$line" = '```sh' ] && $marked && in_block=true
  marked=false
  [ "$line" = "<!-- first-hour -->" ] && marked=true
done <"$readme"

[ "$commands" -gt 0 ] || { echo "no first-hour block in $readme"; exit 1; }
$analog_shown || { echo "no first-hour command of $readme shows pinvale-sim printing an analog value"; exit 1; }
echo "$commands README commands run, $failures differ"
[ "$failures" -eq 0 ]
