"""Listing, opening and driving Pinvale devices through the C interface."""

from __future__ import annotations

import enum
import operator
import os
import threading
import weakref
from ctypes import POINTER, byref, c_void_p, create_string_buffer
from dataclasses import dataclass
from typing import Any, Callable, Optional, Tuple, Union

from . import _constants as c
from ._errors import PinvaleError, error_for
from ._library import DeviceInfoStruct, StateStruct, library, text

Analog = Tuple[Optional[int], Optional[int], Optional[int]]
PathArgument = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Mode(enum.IntEnum):
    """How many lines are digital and how many analog. The analog inputs
    take PB5 (ADC0), then PB4 (ADC2), then PB3 (ADC3)."""

    D4A0 = c.MODE_D4A0
    D3A1 = c.MODE_D3A1
    D2A2 = c.MODE_D2A2
    D1A3 = c.MODE_D1A3

    @property
    def analog_inputs(self) -> int:
        """How many analog inputs the mode uses (0 to 3)."""
        return self - Mode.D4A0


_MODES = {mode.value: mode for mode in Mode}

# The lines in the order of the analog inputs that share them; PB0 is always digital.
_LINES = (("PB5", c.LINE_PB5), ("PB4", c.LINE_PB4), ("PB3", c.LINE_PB3), ("PB0", c.LINE_PB0))


@dataclass(frozen=True)
class State:
    """One state read of a device.

    ``mode`` is a :class:`Mode` (or the plain code for a code no mode has),
    ``lines`` the levels of the four lines as bits (PB5 0x08, PB4 0x04, PB3
    0x02, PB0 0x01), ``analog`` the values of ADC0, ADC2 and ADC3, ``None``
    for an input the mode does not use.
    """

    mode: Union[Mode, int]
    lines: int
    analog: Analog

    def _line(self, index: int) -> Optional[bool]:
        if self.analog_inputs > index:
            return None
        return bool(self.lines & _LINES[index][1])

    @property
    def analog_inputs(self) -> int:
        """How many lines the mode uses as analog inputs (PB5 first)."""
        return self.mode.analog_inputs if isinstance(self.mode, Mode) else 0

    @property
    def pb5(self) -> Optional[bool]:
        """Level of PB5; ``None`` while it serves as analog input ADC0."""
        return self._line(0)

    @property
    def pb4(self) -> Optional[bool]:
        """Level of PB4; ``None`` while it serves as analog input ADC2."""
        return self._line(1)

    @property
    def pb3(self) -> Optional[bool]:
        """Level of PB3; ``None`` while it serves as analog input ADC3."""
        return self._line(2)

    @property
    def pb0(self) -> bool:
        """Level of PB0, always a digital line."""
        return bool(self.lines & c.LINE_PB0)

    def __repr__(self) -> str:
        mode = self.mode.name if isinstance(self.mode, Mode) else f"0x{self.mode:02X}"
        levels = " ".join(
            f"{name}={'analog' if self._line(i) is None else int(bool(self._line(i)))}"
            for i, (name, _) in enumerate(_LINES)
        )
        return f"<pinvale.State {mode} {levels} analog={self.analog}>"


@dataclass(frozen=True)
class DeviceInfo:
    """One attached Pinvale device as :func:`list_devices` sees it.

    ``id``, ``version`` and ``report_length`` are ``None`` when they could not
    be read; ``bus_location`` and ``serial`` are ``""`` where the system has
    none; ``error`` says why the device cannot be opened, or is ``None``.
    """

    path: str
    id: Optional[int]
    version: Optional[int]
    report_length: Optional[int]
    bus_location: str
    serial: str
    error: Optional[PinvaleError]


def _int_argument(name: str, value: object, low: int, high: int) -> int:
    """``value`` as an int from low to high, or TypeError / ValueError."""
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not bool")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an int, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be from {low} to {high}, got {number}")
    return number


def _mode_argument(value: object) -> Mode:
    number = _int_argument("mode", value, 0, 255)
    try:
        return Mode(number)
    except ValueError:
        known = ", ".join(f"Mode.{mode.name}" for mode in Mode)
        raise ValueError(f"mode must be one of {known}, got {number:#x}") from None


class Device:
    """An open Pinvale device; made by :func:`pinvale.open`.

    A context manager: ``with pinvale.open() as device:`` closes it at the
    end of the block. A device that is never closed is closed when it is
    collected. After :meth:`close`, every command raises ValueError.

    Threads may share a device: its calls take turns (the library's calls on
    one handle must not overlap), and :meth:`close` waits for a call that
    another thread is making, so that no call reaches a closed handle. The
    turn is one call: the :meth:`set_report` of a value request and its
    :meth:`get_report` are two, and another thread's call between them would
    take the reply, so keep such pairs to one thread.
    """

    _handle: c_void_p
    _path: str
    _closer: weakref.finalize
    # Held by every call into the library with the handle and by close.
    _turn: threading.Lock

    def __init__(self, *args: object, **kwargs: object) -> None:
        # A handle from anywhere but the library would crash the interpreter
        # at the first call, so there is no public way to give one.
        raise TypeError("pinvale.Device cannot be made directly: use pinvale.open()")

    @classmethod
    def _adopt(cls, handle: int) -> Device:
        """The Device of a handle that the library's open just gave."""
        device: Device = cls.__new__(cls)
        device._handle = c_void_p(handle)
        device._path = text(library().pinvale_device_path(device._handle))
        device._closer = weakref.finalize(device, library().pinvale_close, handle)
        device._turn = threading.Lock()
        return device

    def __enter__(self) -> Device:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<pinvale.Device {state} path={self._path!r}>"

    def close(self) -> None:
        """Closes the device, after the call that another thread may be
        making on it; closing again does nothing."""
        with self._turn:
            self._closer()

    @property
    def closed(self) -> bool:
        """Whether the device has been closed."""
        return not self._closer.alive

    @property
    def path(self) -> str:
        """The path the device was opened at (the hidraw node on Linux)."""
        return self._path

    def _call(self, function: Callable[..., int], *arguments: Any) -> int:
        """Calls a function of the library with the handle and the arguments,
        in this device's turn; its result, or the error of a failure (with
        the detail read in the same turn, before another call replaces it)."""
        with self._turn:
            if self.closed:
                raise ValueError("the Pinvale device is closed")
            result = function(self._handle, *arguments)
            if result >= 0:
                return result
            detail = text(library().pinvale_last_error(self._handle))
        raise error_for(result, detail)

    def write(self, data: int, mask: int = c.ALL_LINES) -> None:
        """Drives the lines in ``mask`` to the levels in ``data`` (both 0 to
        15, PB5 0x08 ... PB0 0x01); the other lines keep theirs."""
        data = _int_argument("data", data, 0, c.ALL_LINES)
        mask = _int_argument("mask", mask, 0, c.ALL_LINES)
        self._call(library().pinvale_write, data, mask)

    def set_direction(self, bits: int) -> None:
        """Sets the line directions (0 to 15), 1 = output."""
        bits = _int_argument("bits", bits, 0, c.ALL_LINES)
        self._call(library().pinvale_set_direction, bits)

    def set_mode(self, mode: Mode) -> None:
        """Selects how many lines are digital and how many analog."""
        self._call(library().pinvale_set_read_mode, _mode_argument(mode))

    def read(self) -> State:
        """One state read: mode, line levels and the analog values in use."""
        raw = StateStruct()
        self._call(library().pinvale_read_state, byref(raw))
        mode = _MODES.get(raw.mode, raw.mode)
        used = mode.analog_inputs if isinstance(mode, Mode) else 0
        analog = (raw.adc0, raw.adc2, raw.adc3)[:used] + (None,) * (3 - used)
        return State(mode, raw.lines, analog)  # type: ignore[arg-type]

    @property
    def id(self) -> int:
        """The device's ID byte (0 to 255), read from the device. Assigning
        writes it and reads it back; TransferError when it does not stick."""
        return self._call(library().pinvale_read_id)

    @id.setter
    def id(self, value: int) -> None:
        value = _int_argument("id", value, 0, 255)
        self._call(library().pinvale_write_id, value)
        stored = self.id
        if stored != value:
            raise error_for(c.ERROR_IO, f"wrote ID {value} but the device reads back {stored}")

    @property
    def version(self) -> int:
        """The firmware version (0 to 255), read from the device."""
        return self._call(library().pinvale_read_version)

    @property
    def report_length(self) -> int:
        """The feature report length in bytes (9 or more), report ID included."""
        return self._call(library().pinvale_report_length)

    def set_report(self, report: bytes) -> None:
        """Sends a whole feature report of :attr:`report_length` bytes as it
        is; byte 0 is the report ID 0. For firmware work: the commands above
        build their reports themselves."""
        if isinstance(report, int):
            # bytes(n) would make n zero bytes: an int is not a report.
            raise TypeError(f"a report is bytes of the device's report length, not the int {report}")
        data = bytes(report)
        length = self.report_length
        if len(data) != length:
            raise ValueError(f"report must be {length} bytes (the device's report length), got {len(data)}")
        self._call(library().pinvale_set_report, data, length)

    def get_report(self) -> bytes:
        """Gets one whole feature report of :attr:`report_length` bytes. After
        a :meth:`set_report` of a value request it holds the value."""
        length = self.report_length
        buffer = create_string_buffer(length)
        self._call(library().pinvale_get_report, buffer, length)
        return buffer.raw


def open(  # noqa: A001
    id: Optional[int] = None,
    path: Optional[PathArgument] = None,
    *,
    serial: Optional[str] = None,
    bus: Optional[str] = None,
) -> Device:
    """Opens a Pinvale device: the first of any ID, or the one at ``path``
    (as :func:`list_devices` gives it, or a link to it), or the first whose ID
    byte is ``id`` (0 to 254), USB serial number ``serial`` and USB port chain
    ``bus`` (such as ``"1-1.4"``), as many of the three as are given. Raises
    DeviceNotFound (also when several devices match ``serial`` and ``bus``),
    AccessDenied, DeviceBusy ... with the library's detail."""
    if path is not None and (id is not None or serial is not None or bus is not None):
        raise ValueError("open takes a path on its own, without id, serial or bus")
    if serial is not None or bus is not None:
        return _open_listed(id, serial, bus)
    handle = c_void_p()
    if path is not None:
        raw = os.fsencode(path)
        if b"\0" in raw:
            raise ValueError("path must not contain a NUL character")
        result = library().pinvale_open_path(raw, byref(handle))
    else:
        wanted = c.ANY_ID if id is None else _int_argument("id", id, 0, c.ANY_ID - 1)
        result = library().pinvale_open(wanted, byref(handle))
    if result < 0:
        raise error_for(result, text(library().pinvale_last_error(None)))
    return Device._adopt(handle.value)  # type: ignore[arg-type]


def _text_argument(name: str, value: object) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if not value:
        raise ValueError(f"{name} must not be empty")
    return value


def _open_listed(id: Optional[int], serial: Optional[str], bus: Optional[str]) -> Device:
    """The one listed device with the ID, serial number and port chain asked
    for, opened by its path: the list has read them all already."""
    wanted_id = None if id is None else _int_argument("id", id, 0, c.ANY_ID - 1)
    wanted_serial = None if serial is None else _text_argument("serial", serial)
    wanted_bus = None if bus is None else _text_argument("bus", bus)
    devices = list_devices()
    found = [
        info
        for info in devices
        if (wanted_id is None or info.id == wanted_id)
        and (wanted_serial is None or info.serial == wanted_serial)
        and (wanted_bus is None or info.bus_location == wanted_bus)
    ]
    asked = " ".join(
        f"{name} {value}" for name, value in (("ID", wanted_id), ("serial", wanted_serial), ("bus", wanted_bus))
        if value is not None
    )
    if not found:
        unread = [info for info in devices if info.error is not None]
        hint = f"; {unread[0].path} could not be read: {unread[0].error}" if unread else ""
        raise error_for(c.ERROR_NOT_FOUND, f"no Pinvale device with {asked} is attached{hint}")
    if len(found) > 1:
        paths = ", ".join(info.path for info in found)
        raise error_for(c.ERROR_NOT_FOUND, f"{len(found)} Pinvale devices with {asked} are attached ({paths}): "
                        "give bus or path")
    if found[0].error is not None:
        raise found[0].error
    return open(path=found[0].path)


def _info(entry: DeviceInfoStruct) -> DeviceInfo:
    error = error_for(entry.open_error, text(entry.error_detail)) if entry.open_error < 0 else None
    return DeviceInfo(
        path=text(entry.path),
        id=entry.id if entry.id >= 0 else None,
        version=entry.version if entry.version >= 0 else None,
        report_length=entry.report_length or None,
        bus_location=text(entry.bus_location),
        serial=text(entry.serial),
        error=error,
    )


def list_devices() -> list[DeviceInfo]:
    """Every attached Pinvale device, also those that cannot be opened (their
    ``error`` says why)."""
    lib = library()
    entries = POINTER(DeviceInfoStruct)()
    count = lib.pinvale_list_devices(byref(entries))
    if count < 0:
        raise error_for(count, text(lib.pinvale_last_error(None)))
    try:
        return [_info(entries[i]) for i in range(count)]
    finally:
        lib.pinvale_free_device_list(entries)


def library_version() -> str:
    """The version of the MorvikPinvale library loaded, such as "1.0.0.1"."""
    return text(library().pinvale_library_version())
