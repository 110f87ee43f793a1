"""The exceptions raised for the C interface's error codes."""

from __future__ import annotations

from . import _constants as c
from ._library import library, text


class PinvaleError(Exception):
    """A call of the library failed.

    ``code`` is the C interface's negative error code, ``code_name`` its name
    (such as ``"PINVALE_ERROR_ACCESS"``) and ``detail`` the library's account
    of what went wrong (which node, the system's reason), or ``""``. The
    message is the detail, or the code's description when there is none.
    """

    def __init__(self, code: int, code_name: str, description: str, detail: str = "") -> None:
        super().__init__(detail or description)
        self.code = code
        self.code_name = code_name
        self.detail = detail


class DeviceNotFound(PinvaleError):
    """No matching device, or the path leads to no Pinvale device."""


class AccessDenied(PinvaleError):
    """A Pinvale device exists but the system denies access to it."""


class DeviceBusy(PinvaleError):
    """A Pinvale device exists but another program holds it: open exclusively,
    or in the middle of an exchange for longer than the library waits."""


class Unplugged(PinvaleError):
    """The device went away while it was open."""


class TransferError(PinvaleError):
    """A report did not move whole between host and device."""


class InvalidArgument(PinvaleError, ValueError):
    """The library refused an argument."""


class OutOfMemory(PinvaleError):
    """The library ran out of memory."""


class SystemFailure(PinvaleError):
    """The system's list of HID devices could not be read (with the simulated
    library also: its PINVALE_SIM_DEVICES description is malformed)."""


class NotSupported(PinvaleError):
    """A Pinvale device that cannot be used (its report is too short)."""


_CLASSES: dict[int, type[PinvaleError]] = {
    c.ERROR_NOT_FOUND: DeviceNotFound,
    c.ERROR_ACCESS: AccessDenied,
    c.ERROR_BUSY: DeviceBusy,
    c.ERROR_NO_DEVICE: Unplugged,
    c.ERROR_IO: TransferError,
    c.ERROR_INVALID_PARAM: InvalidArgument,
    c.ERROR_NO_MEM: OutOfMemory,
    c.ERROR_SYSTEM: SystemFailure,
    c.ERROR_NOT_SUPPORTED: NotSupported,
}


def error_for(code: int, detail: str) -> PinvaleError:
    """The exception for a negative code of the library, with its detail."""
    lib = library()
    cls = _CLASSES.get(code, PinvaleError)
    return cls(code, text(lib.pinvale_error_name(code)), text(lib.pinvale_error_text(code)), detail)
