"""Failures: the exception of each C error code, bad arguments refused before
anything is sent, and malformed device descriptions."""

import ctypes

import pytest

import pinvale
from pinvale import _constants as c
from pinvale._errors import error_for

from conftest import run_python


@pytest.mark.parametrize(
    "code, cls, name",
    [
        (c.ERROR_NOT_FOUND, pinvale.DeviceNotFound, "PINVALE_ERROR_NOT_FOUND"),
        (c.ERROR_ACCESS, pinvale.AccessDenied, "PINVALE_ERROR_ACCESS"),
        (c.ERROR_BUSY, pinvale.DeviceBusy, "PINVALE_ERROR_BUSY"),
        (c.ERROR_NO_DEVICE, pinvale.Unplugged, "PINVALE_ERROR_NO_DEVICE"),
        (c.ERROR_IO, pinvale.TransferError, "PINVALE_ERROR_IO"),
        (c.ERROR_INVALID_PARAM, pinvale.InvalidArgument, "PINVALE_ERROR_INVALID_PARAM"),
        (c.ERROR_NO_MEM, pinvale.OutOfMemory, "PINVALE_ERROR_NO_MEM"),
        (c.ERROR_SYSTEM, pinvale.SystemFailure, "PINVALE_ERROR_SYSTEM"),
        (c.ERROR_NOT_SUPPORTED, pinvale.NotSupported, "PINVALE_ERROR_NOT_SUPPORTED"),
        (-1000, pinvale.PinvaleError, "PINVALE_ERROR_UNKNOWN"),
    ],
)
def test_each_code_has_its_exception_with_the_librarys_name_and_the_detail(code, cls, name):
    error = error_for(code, "on sim:4: because")
    assert type(error) is cls
    assert (error.code, error.code_name, error.detail, str(error)) == (code, name, "on sim:4: because",
                                                                       "on sim:4: because")


@pytest.mark.parametrize(
    "fault, command, cls",
    [
        ("set", lambda d: d.write(1), pinvale.TransferError),
        ("set", lambda d: d.set_direction(1), pinvale.TransferError),
        ("get", lambda d: d.read(), pinvale.TransferError),
        ("get", lambda d: d.version, pinvale.TransferError),
        ("unplug", lambda d: d.write(1), pinvale.Unplugged),
        ("unplug", lambda d: d.read(), pinvale.Unplugged),
        ("unplug", lambda d: d.id, pinvale.Unplugged),
    ],
)
def test_a_failing_command_raises_its_error_with_the_detail(bus, fault, command, cls):
    with pinvale.open(id=7) as device:
        bus.fail(0, fault)
        with pytest.raises(cls) as raised:
            command(device)
    assert raised.value.detail


@pytest.mark.parametrize("refusal, cls", [("open", pinvale.AccessDenied), ("busy", pinvale.DeviceBusy)])
def test_open_of_a_device_that_refuses_raises_its_reason(bus, refusal, cls):
    bus.fail(0, refusal)
    with pytest.raises(cls) as raised:
        pinvale.open(path="sim:0")
    assert raised.value.detail.startswith("sim:0: ")
    with pytest.raises(cls):
        pinvale.open(id=7)
    assert isinstance(pinvale.list_devices()[0].error, cls)


def test_open_of_a_device_with_a_short_report_raises_not_supported(bus):
    bus.describe("id=1,length=8")
    with pytest.raises(pinvale.NotSupported):
        pinvale.open(path="sim:0")


@pytest.mark.parametrize(
    "command, cls",
    [
        (lambda d: d.write(16), ValueError),
        (lambda d: d.write(-1), ValueError),
        (lambda d: d.write(1, mask=16), ValueError),
        (lambda d: d.write("1"), TypeError),
        (lambda d: d.write(1.0), TypeError),
        (lambda d: d.write(True), TypeError),
        (lambda d: d.set_direction(None), TypeError),
        (lambda d: d.set_direction(0x10), ValueError),
        (lambda d: d.set_mode(0x44), ValueError),
        (lambda d: d.set_mode(0), ValueError),
        (lambda d: d.set_mode("D4A0"), TypeError),
        (lambda d: setattr(d, "id", 256), ValueError),
        (lambda d: setattr(d, "id", -1), ValueError),
        (lambda d: setattr(d, "id", "7"), TypeError),
    ],
)
def test_bad_arguments_are_refused_before_anything_is_sent(bus, command, cls):
    with pinvale.open(id=7) as device:
        before = bus.transfers(0)
        with pytest.raises(cls):
            command(device)
        assert bus.transfers(0) == before
        assert bus.firmware(0, "id") == 7


@pytest.mark.parametrize(
    "arguments, cls",
    [
        ({"id": 255}, ValueError),
        ({"id": -1}, ValueError),
        ({"id": "7"}, TypeError),
        ({"id": 7, "path": "sim:0"}, ValueError),
        ({"path": 7}, TypeError),
        ({"path": "sim:0\0"}, ValueError),
    ],
)
def test_bad_open_arguments_are_refused(bus, arguments, cls):
    with pytest.raises(cls):
        pinvale.open(**arguments)
    assert bus.open_handles() == 0


def test_a_device_made_from_a_number_is_refused_not_a_crash():
    # In a fresh interpreter, so that a crash shows as its status here.
    done = run_python(
        "import pinvale\n"
        "try:\n"
        "    pinvale.Device(12345)\n"
        "except TypeError as error:\n"
        "    print(error)\n",
        "id=7",
    )
    assert (done.returncode, done.stdout) == (0, "pinvale.Device cannot be made directly: use pinvale.open()\n"), \
        done.stderr


@pytest.mark.parametrize(
    "args, kwargs",
    [((12345,), {}), ((), {}), ((0,), {}), ((), {"handle": 1}), ((ctypes.c_void_p(1),), {}), (("sim:0",), {})],
)
def test_only_open_makes_a_device(bus, args, kwargs):
    with pytest.raises(TypeError, match=r"use pinvale\.open\(\)"):
        pinvale.Device(*args, **kwargs)
    with pinvale.open(id=7) as device:
        assert isinstance(device, pinvale.Device)
        assert device.version == 3
    assert bus.open_handles() == 0


REPORT = (
    "import pinvale\n"
    "for call in (pinvale.list_devices, pinvale.open):\n"
    "    try:\n"
    "        print(call())\n"
    "    except pinvale.PinvaleError as error:\n"
    "        print(type(error).__name__, error.detail)\n"
)


def test_devices_come_from_the_environment_in_a_fresh_process():
    done = run_python(REPORT + "print(pinvale.open(id=3).path)", "id=7;id=3,version=2")
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert "path='sim:1', id=3, version=2" in lines[0]
    assert lines[1] == "<pinvale.Device open path='sim:0'>"
    assert lines[2] == "sim:1"


@pytest.mark.parametrize(
    "description, bad_part",
    [
        ("id=7,lines=16", "'lines=16': lines takes a number from 0 to 15"),
        ("id=7;colour=red", "device 2 (\"colour=red\"): unknown key 'colour'"),
        ("id=7,id=8", "'id' given twice"),
    ],
)
def test_a_malformed_description_attaches_nothing_and_says_why(description, bad_part):
    done = run_python(REPORT, description)
    assert done.returncode == 0, done.stderr
    listed, opened = done.stdout.splitlines()
    for line in (listed, opened):
        assert line.startswith("SystemFailure ")
        assert "PINVALE_SIM_DEVICES: device " in line
        assert bad_part in line


def test_without_a_description_there_is_no_device():
    done = run_python(REPORT, None)
    assert done.returncode == 0, done.stderr
    listed, opened = done.stdout.splitlines()
    assert listed == "[]"
    assert opened.startswith("DeviceNotFound ")
