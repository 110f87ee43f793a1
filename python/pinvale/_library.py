"""Loading the MorvikPinvale library and declaring the C functions it exports."""

from __future__ import annotations

import ctypes
import os
import sys
from ctypes import POINTER, Structure, c_char_p, c_int, c_void_p
from typing import Any, Callable, Mapping, Sequence

#: The environment variable that names the library file to load instead of
#: the installed one (tests and demos name the simulated library with it).
LIBRARY_VARIABLE = "PINVALE_LIBRARY"

LINUX_NAME = "libMorvikPinvale.so.1"
WINDOWS_NAME = "MorvikPinvale.dll"

#: Where the Windows installer records the folder it installed into: the
#: default value of this key under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, in
#: the registry's view of the installer's width: the 64-bit installer records
#: in the 64-bit view, the 32-bit one in the 32-bit view.
INSTALLER_KEY = r"Software\Morvik\Pinvale"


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


def windows_folders(package_dir: str, installer_folders: Sequence[str]) -> list[str]:
    """The folders searched for the DLL on Windows, in order: beside the
    package, the bin folder of the tree the package sits in (the unpacked
    archive, the installed folder), the bin folder of each installation."""
    tree = os.path.dirname(os.path.dirname(os.path.abspath(package_dir)))
    folders = [package_dir, os.path.join(tree, "bin")]
    folders += [os.path.join(folder, "bin") for folder in installer_folders]
    return folders


def recorded_installations(registry: Any, pointer_bits: int = 8 * ctypes.sizeof(c_void_p)) -> list[str]:
    """The folders the Windows installer recorded, the current user's first;
    `registry` is the winreg module (or a stand-in with its interface). Read
    in the registry view of the interpreter's width (`pointer_bits`), where the
    installer of the same width records: a Python loads only a DLL of its own
    width, and both downloads may be installed side by side."""
    view = registry.KEY_WOW64_64KEY if pointer_bits == 64 else registry.KEY_WOW64_32KEY
    folders = []
    for root in (registry.HKEY_CURRENT_USER, registry.HKEY_LOCAL_MACHINE):
        try:
            with registry.OpenKey(root, INSTALLER_KEY, 0, registry.KEY_READ | view) as key:
                value, kind = registry.QueryValueEx(key, "")
        except OSError:
            continue
        if kind in (registry.REG_SZ, registry.REG_EXPAND_SZ) and isinstance(value, str) and value:
            folders.append(os.path.expandvars(value) if kind == registry.REG_EXPAND_SZ else value)
    return folders


def load_windows(
    environ: Mapping[str, str],
    package_dir: str,
    registry: Any,
    add_dll_directory: Callable[[str], object],
    loader: Callable[[str], ctypes.CDLL],
) -> ctypes.CDLL:
    """Loads MorvikPinvale.dll: the file PINVALE_LIBRARY names, else the first
    one in windows_folders(), else by Windows' own search. Python 3.8 and later
    do not search PATH for a DLL's dependencies, so the DLL's folder is added
    with add_dll_directory (os.add_dll_directory) before it is loaded."""
    path = environ.get(LIBRARY_VARIABLE)
    searched: list[str] = []
    if not path:
        searched = windows_folders(package_dir, recorded_installations(registry))
        path = next((os.path.join(folder, WINDOWS_NAME) for folder in searched
                     if os.path.isfile(os.path.join(folder, WINDOWS_NAME))), WINDOWS_NAME)
    folder = os.path.dirname(os.path.abspath(path)) if os.path.dirname(path) else None
    if folder:
        _dll_directories.append(add_dll_directory(folder))
    try:
        return loader(path)
    except OSError as error:
        raise _load_error(path, error, searched) from error


def linux_library(environ: Mapping[str, str], package_dir: str) -> str:
    """The library to load on Linux: the file PINVALE_LIBRARY names, else the
    one a wheel put beside the package, else the installed one by its name
    (the system's search: ldconfig's cache, LD_LIBRARY_PATH)."""
    named = environ.get(LIBRARY_VARIABLE)
    if named:
        return named
    beside = os.path.join(package_dir, LINUX_NAME)
    return beside if os.path.isfile(beside) else LINUX_NAME


def _load_error(name: str, error: OSError, searched: Sequence[str]) -> OSError:
    where = f"; looked in {', '.join(searched)}" if searched else "; looked where the system's loader looks"
    return OSError(
        f"pinvale: cannot load the MorvikPinvale library {name!r} ({error}){where}; "
        f"install it, or set {LIBRARY_VARIABLE} to the library's file"
    )


# The DLL folders added on Windows stay added while the library is loaded.
_dll_directories: list[object] = []


def _load_library() -> ctypes.CDLL:
    if sys.platform == "win32":
        import winreg

        return load_windows(os.environ, os.path.dirname(os.path.abspath(__file__)), winreg,
                            os.add_dll_directory, ctypes.CDLL)
    name = linux_library(os.environ, os.path.dirname(os.path.abspath(__file__)))
    try:
        return ctypes.CDLL(name)
    except OSError as error:
        raise _load_error(name, error, []) from error


def _load() -> ctypes.CDLL:
    library = _load_library()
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
