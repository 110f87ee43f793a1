"""Fixtures of the Python package's tests: the package runs over the simulated
library (PINVALE_LIBRARY), and a small C door into the simulated bus
(PINVALE_SIM_CONTROL) lets each test describe its devices, inject faults and
look at what the device model saw."""

import ctypes
import gc
import os
import subprocess
import sys

import pytest

# The devices every test starts with: a Pinvale with ID 7 and analog values,
# one with ID 3 and a longer report, and a device of another maker.
DEVICES = "id=7,version=3,adc0=512,adc2=300,adc3=1023;id=3,version=2,length=12;id=9,manufacturer=other"


class SimulatedBus:
    """The simulated bus as the test helper library shows it."""

    def __init__(self, path: str) -> None:
        self._lib = ctypes.CDLL(path)
        self._lib.sim_describe.argtypes = [ctypes.c_char_p]
        self._lib.sim_fail.argtypes = [ctypes.c_int, ctypes.c_char_p]
        self._lib.sim_firmware.argtypes = [ctypes.c_int, ctypes.c_char_p]

    def describe(self, description: str) -> None:
        assert self._lib.sim_describe(description.encode()) == 0, description

    def fail(self, device: int, operation: str) -> None:
        assert self._lib.sim_fail(device, operation.encode()) == 0, operation

    def firmware(self, device: int, field: str) -> int:
        value = self._lib.sim_firmware(device, field.encode())
        assert value >= 0, field
        return value

    def drive_lines(self, device: int, levels: int) -> None:
        assert self._lib.sim_drive_lines(device, levels) == 0

    def record(self, limit: int = 1 << 16) -> None:
        assert self._lib.sim_record(limit) == 0, limit

    def transfers(self, device: int) -> int:
        return self._lib.sim_transfers(device)

    def open_handles(self) -> int:
        gc.collect()  # a dropped Device closes when it is collected
        return self._lib.sim_open_handles()


@pytest.fixture(scope="session")
def _bus() -> SimulatedBus:
    return SimulatedBus(os.environ["PINVALE_SIM_CONTROL"])


@pytest.fixture
def bus(_bus: SimulatedBus):
    """A bus with DEVICES on it that records its transfers; the test must
    leave no handle open."""
    _bus.describe(DEVICES)
    _bus.record()
    yield _bus
    assert _bus.open_handles() == 0, "a device handle was left open"


def run_python(code: str, devices) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter over the simulated library, whose bus
    takes its devices from PINVALE_SIM_DEVICES (None: the variable unset)."""
    env = {k: v for k, v in os.environ.items() if k != "PINVALE_SIM_DEVICES"}
    if devices is not None:
        env["PINVALE_SIM_DEVICES"] = devices
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
