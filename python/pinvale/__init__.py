"""Drive the Pinvale USB I/O device from Python.

>>> import pinvale
>>> with pinvale.open() as device:
...     device.set_direction(0b1001)     # PB5 and PB0 are outputs
...     device.write(0b1000, mask=0b1001)
...     print(device.read())

The package loads the MorvikPinvale library (the installed
libMorvikPinvale.so.1, or the file the environment variable PINVALE_LIBRARY
names; on Windows MorvikPinvale.dll from beside the package, the bin folder of
its tree or the installed folder) at the first call, and talks to it through
its C interface.

Threads: ``list_devices`` and ``open`` may be called from any thread. Devices
opened separately may be used from different threads at the same time; their
exchanges with one device never interleave (the library's exchange lock). One
``Device`` may also be shared: its calls take turns, so a second thread's call
waits until the first one's returns, and ``close`` waits for a call in flight;
a call made after ``close`` raises ValueError ("the Pinvale device is
closed"). The library releases the interpreter's lock during each call, so
threads using different devices run side by side.
"""

from ._constants import ALL_LINES, LINE_PB0, LINE_PB3, LINE_PB4, LINE_PB5
from ._device import Device, DeviceInfo, Mode, State, library_version, list_devices, open
from ._errors import (
    AccessDenied,
    DeviceBusy,
    DeviceNotFound,
    InvalidArgument,
    NotSupported,
    OutOfMemory,
    PinvaleError,
    SystemFailure,
    TransferError,
    Unplugged,
)
from ._version import __version__

# Shown as pinvale.X in tracebacks and reprs, where they are used from.
for _name in ("Device", "DeviceInfo", "Mode", "State", "AccessDenied", "DeviceBusy", "DeviceNotFound",
              "InvalidArgument", "NotSupported", "OutOfMemory", "PinvaleError", "SystemFailure",
              "TransferError", "Unplugged"):
    globals()[_name].__module__ = __name__
del _name

__all__ = [
    "ALL_LINES", "LINE_PB0", "LINE_PB3", "LINE_PB4", "LINE_PB5",
    "Device", "DeviceInfo", "Mode", "State", "library_version", "list_devices", "open",
    "AccessDenied", "DeviceBusy", "DeviceNotFound", "InvalidArgument", "NotSupported", "OutOfMemory",
    "PinvaleError", "SystemFailure", "TransferError", "Unplugged",
    "__version__",
]
