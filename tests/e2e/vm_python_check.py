"""The Python package on the real hidraw backend, inside the end-to-end VM.

The suite plugs one virtual Pinvale (ID 7, version 3, PB5 and PB0 pulled high,
analog values 512, 300, 1023) before it runs this. Every check prints a line;
the exit status is the number of failed checks. With --faults FIFO it also
arms faults in the device through its control FIFO and checks that each call
raises instead of returning a value, and that the device works after it. With
--bench it also times the package's write and read against the bare C calls
on the same device.
"""

import ctypes
import sys
import time

import pinvale
from pinvale._library import StateStruct, library

failures = 0


def check(name, ok, got=None):
    global failures
    print(f"python-e2e: {'ok  ' if ok else 'FAIL'} {name}" + ("" if ok else f" (got {got!r})"))
    failures += 0 if ok else 1


def expect_raises(name, cls, call):
    try:
        call()
    except cls as error:
        check(name, bool(error.detail), error)
    except Exception as error:  # noqa: BLE001 - any other failure is reported
        check(name, False, error)
    else:
        check(name, False, "no exception")


def checks():
    devices = pinvale.list_devices()
    facts = [(d.path.startswith("/dev/hidraw"), d.id, d.version, d.report_length, d.error) for d in devices]
    check("list_devices lists the one device", facts == [(True, 7, 3, 9, None)], devices)
    check("the device has a bus location", bool(devices and devices[0].bus_location), devices)
    path = devices[0].path if devices else "/dev/hidraw0"
    expect_raises("open of a missing ID raises DeviceNotFound", pinvale.DeviceNotFound, lambda: pinvale.open(id=8))
    with pinvale.open(path=path) as device:
        check("open by path reaches it", (device.path, device.id, device.version) == (path, 7, 3))
        device.set_direction(0b0110)
        device.write(0b0100, mask=0b0110)
        state = device.read()
        lines = (state.mode, state.pb5, state.pb4, state.pb3, state.pb0)
        check("write, set_direction and read", lines == (pinvale.Mode.D4A0, True, True, False, True), state)
        device.set_direction(0)
        device.set_mode(pinvale.Mode.D1A3)
        state = device.read()
        check("set_mode and the analog values", state.analog == (512, 300, 1023), state)
        device.set_mode(pinvale.Mode.D4A0)
        device.id = 42
        check("the ID is written and read back", device.id == 42)
        device.id = 7
    with pinvale.open(id=7) as device:
        check("open by ID reaches it", device.path == path, device.path)
    check("the context manager closed the device", device.closed)


# (fault armed in the device, the call that meets it, the error it raises)
FAULTS = [
    ("stall set", lambda device: device.write(0, 0), pinvale.TransferError),
    ("stall get", lambda device: device.read(), pinvale.TransferError),
    ("short get 4", lambda device: device.read(), pinvale.TransferError),
    ("stall get", lambda device: device.id, pinvale.TransferError),
    ("delay get 6000", lambda device: device.read(), pinvale.TransferError),
]


def fault_checks(fifo):
    with pinvale.open(id=7) as device:
        for fault, call, error in FAULTS:
            with open(fifo, "w") as control:
                control.write(fault + "\n")
            start = time.monotonic()
            expect_raises(f"'{fault}' raises {error.__name__}", error, lambda: call(device))
            took = time.monotonic() - start
            check(f"'{fault}' fails within the time-out ({took:.2f} s)", took < 7.5, took)
            state = device.read()
            check(f"after '{fault}' the device reads right", (state.pb5, state.pb4, state.pb0) == (True, False, True),
                  state)


def per_transfer_us(call, count):
    start = time.perf_counter_ns()
    for _ in range(count):
        call()
    return (time.perf_counter_ns() - start) / count / 1000.0


def bench(rounds=5, count=100):
    """Package and bare C call, interleaved round by round."""
    lib = library()
    state = StateStruct()
    with pinvale.open(id=7) as device:
        handle = device._handle
        pairs = {
            "write": (lambda: device.write(9, 15), lambda: lib.pinvale_write(handle, 9, 15)),
            "read": (device.read, lambda: lib.pinvale_read_state(handle, ctypes.byref(state))),
        }
        print(f"python-e2e bench: {rounds} rounds of {count} transfers each, mean per transfer")
        for name, (method, bare) in pairs.items():
            per_transfer_us(method, count)  # warm up both paths
            per_transfer_us(bare, count)
            package_us = bare_us = 0.0
            for _ in range(rounds):
                bare_us += per_transfer_us(bare, count) / rounds
                package_us += per_transfer_us(method, count) / rounds
            print(f"python-e2e bench: {name:<5} package {package_us:7.1f} us, bare C {bare_us:7.1f} us, "
                  f"ratio {package_us / bare_us:.3f}")
    # The Python work alone, no transfer: what emulation makes of it.
    parts = {
        "State()": lambda: pinvale.State(pinvale.Mode.D4A0, 9, (None, None, None)),
        "StateStruct()": StateStruct,
        "argument check": lambda: pinvale._device._int_argument("data", 9, 0, 15),
    }
    for name, call in parts.items():
        print(f"python-e2e bench: {name:<15} {per_transfer_us(call, 10 * count):7.2f} us")


checks()
if "--faults" in sys.argv:
    fault_checks(sys.argv[sys.argv.index("--faults") + 1])
if "--bench" in sys.argv:
    bench()
print(f"python-e2e: {failures} failed")
sys.exit(failures)
