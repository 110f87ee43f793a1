"""python -m pinvale: list the attached Pinvale devices, or read one.

    python -m pinvale [list]
    python -m pinvale read [--id N | --path PATH | --serial S | --bus PORTS]
    python -m pinvale --version
"""

from __future__ import annotations

import argparse
import os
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


def _output_lines(parser: argparse.ArgumentParser, options: argparse.Namespace) -> list[str]:
    """What the command prints on standard output; a note for standard error
    goes there at once."""
    if options.version:
        return [f"pinvale {__version__} (library MorvikPinvale {library_version()})"]
    if options.command == "read":
        if options.path is not None and (options.id, options.serial, options.bus) != (None, None, None):
            parser.error("--path picks the device on its own: it cannot be combined with --id, --serial or --bus")
        with open(id=options.id, path=options.path, serial=options.serial, bus=options.bus) as device:
            return [_state_line(device.read())]
    devices = list_devices()
    if not devices:
        _complain("No Pinvale device is attached.")
    return [_entry_line(info) for info in devices]


def _complain(message: str) -> None:
    if sys.stderr is not None:
        print(message, file=sys.stderr)


def _write(lines: Sequence[str]) -> int:
    """Writes the lines to standard output; 1, said on standard error, when
    they cannot all be written (output closed, a full disk, a reader that
    went away)."""
    if sys.stdout is None:
        _complain("pinvale: cannot write the output: standard output is closed")
        return 1
    try:
        for line in lines:
            sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except OSError as error:
        _complain(f"pinvale: cannot write the output: {error.strerror or error}")
        # Python flushes standard output once more at exit; let that go nowhere.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0


def main(arguments: Optional[Sequence[str]] = None) -> int:
    """Runs one command line; returns the exit status (0, 1 on a device
    failure or output that could not be written, 2 on a usage error)."""
    parser = _parser()
    options = parser.parse_args(arguments)
    try:
        lines = _output_lines(parser, options)
    except (PinvaleError, ValueError, OSError) as error:
        # A library that cannot be loaded says so in a message of its own.
        message = str(error)
        _complain(message if message.startswith("pinvale: ") else f"pinvale: {message}")
        return 1
    return _write(lines)


if __name__ == "__main__":
    sys.exit(main())
