"""python -m pinvale: list the attached Pinvale devices, or read one.

    python -m pinvale [list]
    python -m pinvale read [--id N | --path PATH | --serial S | --bus PORTS]
    python -m pinvale --version
"""

from __future__ import annotations

import argparse
import sys
from typing import Optional, Sequence

from . import DeviceInfo, PinvaleError, State, __version__, library_version, list_devices, open


def _or_dash(value: object) -> str:
    return "-" if value is None or value == "" else str(value)


def _entry_line(info: DeviceInfo) -> str:
    access = "ok" if info.error is None else f"{info.error.code_name} ({info.error})"
    return (
        f"{info.path}  ID {_or_dash(info.id)}  version {_or_dash(info.version)}  "
        f"report {_or_dash(info.report_length)}  bus {_or_dash(info.bus_location)}  "
        f"serial {_or_dash(info.serial)}  {access}"
    )


def _state_line(state: State) -> str:
    mode = getattr(state.mode, "name", f"0x{int(state.mode):02X}")
    lines = [("PB5", state.pb5), ("PB4", state.pb4), ("PB3", state.pb3), ("PB0", state.pb0)]
    levels = " ".join(f"{name}={'---' if level is None else int(level)}" for name, level in lines)
    analog = " ".join(
        f"{name}={'---' if value is None else value}" for name, value in zip(("ADC0", "ADC2", "ADC3"), state.analog)
    )
    return f"mode {mode}  {levels}  {analog}"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python -m pinvale", description="List Pinvale devices, or read one.")
    parser.add_argument("--version", action="store_true", help="show the package's and the library's version")
    commands = parser.add_subparsers(dest="command")
    commands.add_parser("list", help="every attached Pinvale device (the default)")
    read = commands.add_parser("read", help="one state read: mode, line levels, analog values")
    read.add_argument("--path", help="the device at PATH, as list shows it, or a link to it")
    read.add_argument("--id", type=int, help="the device whose ID is N (0 to 254)")
    read.add_argument("--serial", help="the device whose USB serial number is S")
    read.add_argument("--bus", help="the device on the USB port chain PORTS, such as 1-1.4")
    return parser


def main(arguments: Optional[Sequence[str]] = None) -> int:
    """Runs one command line; returns the exit status (0, 1 on a device
    failure, 2 on a usage error)."""
    parser = _parser()
    options = parser.parse_args(arguments)
    try:
        if options.version:
            print(f"pinvale {__version__} (library MorvikPinvale {library_version()})")
        elif options.command == "read":
            if options.path is not None and (options.id, options.serial, options.bus) != (None, None, None):
                parser.error("--path picks the device on its own: it cannot be combined with --id, --serial or --bus")
            with open(id=options.id, path=options.path, serial=options.serial, bus=options.bus) as device:
                print(_state_line(device.read()))
        else:
            devices = list_devices()
            if not devices:
                print("No Pinvale device is attached.", file=sys.stderr)
            for info in devices:
                print(_entry_line(info))
    except (PinvaleError, ValueError) as error:
        print(f"pinvale: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
