#!/usr/bin/env python3
"""Blink one line of the first Pinvale device: python3 blink.py [LINE] [PERIOD_S] [COUNT]

LINE is PB5, PB4, PB3 or PB0 (default PB0); the line becomes an output and
toggles every half period (default 1 s) COUNT times (default 10).
"""

import sys
import time

import pinvale

LINES = {"PB5": pinvale.LINE_PB5, "PB4": pinvale.LINE_PB4, "PB3": pinvale.LINE_PB3, "PB0": pinvale.LINE_PB0}


def main(argv: list) -> int:
    name = argv[1].upper() if len(argv) > 1 else "PB0"
    if name not in LINES:
        print(f"blink: {argv[1]!r} is not a line: use one of {', '.join(LINES)}", file=sys.stderr)
        return 2
    period = float(argv[2]) if len(argv) > 2 else 1.0
    count = int(argv[3]) if len(argv) > 3 else 10
    line = LINES[name]
    with pinvale.open() as device:
        device.set_direction(line)
        for toggle in range(count):
            level = line if toggle % 2 == 0 else 0
            device.write(level, mask=line)
            print(f"{name} {'high' if level else 'low'}")
            time.sleep(period / 2)
        device.write(0, mask=line)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (pinvale.PinvaleError, OSError) as error:
        print(f"blink: {error}", file=sys.stderr)
        sys.exit(1)
