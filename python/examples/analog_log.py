#!/usr/bin/env python3
"""Log the analog inputs of the first Pinvale device as CSV until Ctrl-C:
python3 analog_log.py [INTERVAL_S] > values.csv

All three inputs go into analog use (PB5, PB4 and PB3 become ADC0, ADC2 and
ADC3); one row per interval (default 0.5 s): time in seconds since the start,
then the three values.
"""

import csv
import sys
import time

import pinvale


def main(argv: list) -> int:
    interval = float(argv[1]) if len(argv) > 1 else 0.5
    if interval <= 0:
        print("analog_log: the interval must be more than 0 seconds", file=sys.stderr)
        return 2
    out = csv.writer(sys.stdout)
    with pinvale.open() as device:
        device.set_direction(0)  # an input in analog use must not be driven
        device.set_mode(pinvale.Mode.D1A3)
        out.writerow(["seconds", "adc0", "adc2", "adc3"])
        start = time.monotonic()
        next_row = start
        try:
            while True:
                state = device.read()
                out.writerow([f"{time.monotonic() - start:.3f}", *state.analog])
                sys.stdout.flush()
                next_row += interval
                time.sleep(max(0.0, next_row - time.monotonic()))
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (pinvale.PinvaleError, OSError) as error:
        print(f"analog_log: {error}", file=sys.stderr)
        sys.exit(1)
