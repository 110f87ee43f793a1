"""Loading the MorvikPinvale library and declaring the C functions it exports."""

from __future__ import annotations

import ctypes
import os
import sys
from ctypes import POINTER, Structure, c_char_p, c_int, c_void_p

#: The environment variable that names the library file to load instead of
#: the installed one (tests and demos name the simulated library with it).
LIBRARY_VARIABLE = "PINVALE_LIBRARY"

INSTALLED_NAME = "MorvikPinvale.dll" if sys.platform == "win32" else "libMorvikPinvale.so.1"


class DeviceInfoStruct(Structure):
    """struct pinvale_device_info."""

    _fields_ = [
        ("path", c_char_p),
        ("bus_location", c_char_p),
        ("serial", c_char_p),
        ("error_detail", c_char_p),
        ("open_error", c_int),
        ("id", c_int),
        ("version", c_int),
        ("report_length", c_int),
    ]


class StateStruct(Structure):
    """struct pinvale_state."""

    _fields_ = [("mode", c_int), ("lines", c_int), ("adc0", c_int), ("adc2", c_int), ("adc3", c_int)]


# Result type and argument types of every function used, by name.
_PROTOTYPES = {
    "pinvale_library_version": (c_char_p, []),
    "pinvale_error_name": (c_char_p, [c_int]),
    "pinvale_error_text": (c_char_p, [c_int]),
    "pinvale_last_error": (c_char_p, [c_void_p]),
    "pinvale_list_devices": (c_int, [POINTER(POINTER(DeviceInfoStruct))]),
    "pinvale_free_device_list": (None, [POINTER(DeviceInfoStruct)]),
    "pinvale_open": (c_int, [c_int, POINTER(c_void_p)]),
    "pinvale_open_path": (c_int, [c_char_p, POINTER(c_void_p)]),
    "pinvale_close": (None, [c_void_p]),
    "pinvale_device_path": (c_char_p, [c_void_p]),
    "pinvale_report_length": (c_int, [c_void_p]),
    "pinvale_set_report": (c_int, [c_void_p, c_char_p, c_int]),
    "pinvale_get_report": (c_int, [c_void_p, c_void_p, c_int]),
    "pinvale_write": (c_int, [c_void_p, c_int, c_int]),
    "pinvale_set_direction": (c_int, [c_void_p, c_int]),
    "pinvale_set_read_mode": (c_int, [c_void_p, c_int]),
    "pinvale_read_state": (c_int, [c_void_p, POINTER(StateStruct)]),
    "pinvale_read_id": (c_int, [c_void_p]),
    "pinvale_write_id": (c_int, [c_void_p, c_int]),
    "pinvale_read_version": (c_int, [c_void_p]),
}

_loaded: ctypes.CDLL | None = None


def _load() -> ctypes.CDLL:
    name = os.environ.get(LIBRARY_VARIABLE) or INSTALLED_NAME
    try:
        library = ctypes.CDLL(name)
    except OSError as error:
        raise OSError(
            f"pinvale: cannot load the MorvikPinvale library {name!r} ({error}); "
            f"install it, or set {LIBRARY_VARIABLE} to the library's file"
        ) from error
    for function_name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, function_name)
        function.restype = result
        function.argtypes = arguments
    return library


def library() -> ctypes.CDLL:
    """The loaded library, loaded at the first call."""
    global _loaded
    if _loaded is None:
        _loaded = _load()
    return _loaded


def text(value: bytes | None) -> str:
    """A C string of the library as text; paths keep the file system's encoding."""
    return os.fsdecode(value) if value else ""
