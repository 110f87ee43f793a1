#!/usr/bin/env python3
"""What the Python layer costs per call, on the simulated library.

    PINVALE_LIBRARY=build/release/simulated_device/libMorvikPinvaleSim.so \\
    PINVALE_SIM_DEVICES=id=7 /usr/bin/python3 tests/python/benchmark.py [CALLS]

For each command it times the package's method and the bare ctypes call of
the C function it wraps, on the same handle, and prints both per call, the
difference (argument checks, result objects, error checks) and that
difference against a transfer on the real USB stack (about 200 us in the VM).
The simulated transfer itself costs a few microseconds, so the method's whole
time is an upper bound of what Python adds.
"""

import ctypes
import statistics
import sys
import time

import pinvale
from pinvale._library import StateStruct, library

VM_TRANSFER_US = 200.0


def per_call_us(call, calls: int, rounds: int = 7) -> float:
    """Median over rounds of the time per call, in microseconds."""
    samples = []
    for _ in range(rounds):
        start = time.perf_counter_ns()
        for _ in range(calls):
            call()
        samples.append((time.perf_counter_ns() - start) / calls / 1000.0)
    return statistics.median(samples)


def main(argv: list) -> int:
    calls = int(argv[1]) if len(argv) > 1 else 20000
    lib = library()
    state = StateStruct()
    with pinvale.open() as device:
        handle = device._handle
        # (command, transfers it makes, the package's call, the bare C call)
        pairs = [
            ("write", 1, lambda: device.write(0x09, 0x0F), lambda: lib.pinvale_write(handle, 0x09, 0x0F)),
            ("set_mode", 1, lambda: device.set_mode(pinvale.Mode.D2A2),
             lambda: lib.pinvale_set_read_mode(handle, 0x42)),
            ("read", 1, device.read, lambda: lib.pinvale_read_state(handle, ctypes.byref(state))),
            ("id", 2, lambda: device.id, lambda: lib.pinvale_read_id(handle)),
        ]
        empty = per_call_us(lambda: lib.pinvale_error_name(-1), calls)
        print(f"library {pinvale.library_version()} from {lib._name}; {calls} calls x 7 rounds, medians")
        print(f"bare ctypes call of a C function that does nothing to speak of: {empty:.2f} us")
        print("added: the package over the bare call; the last two columns set the added time and the")
        print(f"package's whole call against the call's transfers at {VM_TRANSFER_US:.0f} us each")
        print(f"{'command':<12}{'package':>10}{'bare C':>10}{'added':>10}{'added/VM':>10}{'whole/VM':>10}")
        for name, transfers, method, bare in pairs:
            with_package = per_call_us(method, calls)
            without = per_call_us(bare, calls)
            added = with_package - without
            vm = transfers * VM_TRANSFER_US
            print(f"{name:<12}{with_package:>8.2f}us{without:>8.2f}us{added:>8.2f}us"
                  f"{added / vm:>10.2%}{with_package / vm:>10.2%}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
