"""A Device shared by threads: closing it while another thread is inside a
call, and two threads calling on it at once. Each runs in a fresh interpreter,
so that a crash of the old kind (a call into the library on a closed handle)
fails the one test, with the interpreter's output, rather than the run."""

from conftest import run_python

# A device whose every state read gives lines 0x05 and whose ID is 7.
DEVICE = "id=7,lines=5"

# Prints the problems the threads met, then the simulated bus's calls on
# handles that were already closed and the handles left open.
BUS_REPORT = """
import ctypes, os
control = ctypes.CDLL(os.environ["PINVALE_SIM_CONTROL"])
print(len(problems), problems[:3], control.sim_invalid_handle_uses(), control.sim_open_handles())
"""

CLOSE_WHILE_READING = """
import threading
import pinvale

problems = []

def read_until_closed(device, started):
    started.set()
    try:
        while True:
            if device.read().lines != 5:
                problems.append("wrong lines")
    except ValueError as error:
        if str(error) != "the Pinvale device is closed":
            problems.append(repr(error))
    except pinvale.PinvaleError as error:
        problems.append(repr(error))

for _ in range(300):
    device = pinvale.open(id=7)
    started = threading.Event()
    reader = threading.Thread(target=read_until_closed, args=(device, started))
    reader.start()
    started.wait()
    device.close()
    reader.join()
"""

TWO_THREADS_ON_ONE_DEVICE = """
import threading
import pinvale

problems = []

def read_ids(device):
    for _ in range(2000):
        if device.id != 7:
            problems.append("wrong ID")

def read_lines(device):
    for _ in range(2000):
        if device.read().lines != 5:
            problems.append("wrong lines")

with pinvale.open(id=7) as device:
    threads = [threading.Thread(target=work, args=(device,)) for work in (read_ids, read_lines)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
"""


def run_threads(code: str) -> str:
    result = run_python(code + BUS_REPORT, DEVICE)
    assert result.returncode == 0, result.stderr[-3000:]
    return result.stdout.strip()


def test_close_waits_for_a_call_in_flight_and_later_calls_say_closed():
    assert run_threads(CLOSE_WHILE_READING) == "0 [] 0 0"


def test_calls_on_one_device_from_two_threads_take_turns():
    assert run_threads(TWO_THREADS_ON_ONE_DEVICE) == "0 [] 0 0"
