#!/usr/bin/env bash
# Runs the bash completion of pinvale on typed command lines and compares the
# offered words. Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"

failures=0
# Offered words, sorted and space-separated, for the line typed so far.
offered()
{
    COMP_LINE=$1
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _pinvale pinvale "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# typed line | words offered
cases=(
    "pinvale w|watch write"
    "pinvale |bench dir fuse-reset help id info list mode raw read scan version watch write"
    "pinvale --|--bus --help --id --json --path --serial --verbose --version"
    "pinvale --serial J-01 re|read"
    "pinvale --bus 1-1.4 w|watch write"
    "pinvale --bus |"
    "pinvale raw --|--get --help --set"
    "pinvale help f|fuse-reset"
    "pinvale --id 3 f|fuse-reset"
    "pinvale --path /dev/hidraw3 re|read"
    "pinvale -d /dev/hidraw3 s|scan"
    "pinvale --id |"
    "pinvale mode D|D1A3 D2A2 D3A1 D4A0"
    "pinvale write PB5,PB|PB5,PB0 PB5,PB3 PB5,PB4 PB5,PB5"
    "pinvale write 0x09 --mask PB|PB0 PB3 PB4 PB5"
    "pinvale dir P|PB0 PB3 PB4 PB5"
    "pinvale fuse-reset --|--help --trace --verify --yes"
    "pinvale watch --count |"
    "pinvale --json watch --|--all --count --csv --help --interval --output"
    "pinvale mode D2A2 r|raw read"
    "pinvale read v|version"
    "pinvale mode |--help D1A3 D2A2 D3A1 D4A0"
    "pinvale write 1 --mask PB0 re|read"
    "pinvale help read |"
    "pinvale mode D2A2 read w|watch write"
)
for entry in "${cases[@]}"; do
    line=${entry%%|*}
    want=${entry#*|}
    got=$(offered "$line")
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$line' offers '$got', expected '$want'"
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]] && echo "all completions as expected"
exit $((failures > 0))
