"""Choosing a jig by serial number or USB port, raw reports, and python -m pinvale."""

import builtins
import os
import subprocess
import sys

import pytest

import pinvale

from conftest import DEVICES

# Three jigs that all carry ID 0; the third has no serial number.
JIGS = "id=0,serial=J-01,bus=1-1.4;id=0,serial=J-02,bus=1-1.5;id=0,bus=1-2"


@pytest.mark.parametrize(
    "arguments, path",
    [
        ({"serial": "J-02"}, "sim:1"),
        ({"bus": "1-2"}, "sim:2"),
        ({"serial": "J-01", "bus": "1-1.4"}, "sim:0"),
        ({"id": 0, "bus": "1-1.5"}, "sim:1"),
    ],
)
def test_serial_and_bus_pick_that_jig(bus, arguments, path):
    bus.describe(JIGS)
    with pinvale.open(**arguments) as device:
        assert device.path == path
        device.write(0b0001)
    assert [bus.firmware(i, "outputs") for i in range(3)] == [int(i == int(path[-1])) for i in range(3)]


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"serial": "J-09"}, "no Pinvale device with serial J-09 is attached"),
        ({"serial": "J-01", "bus": "1-2"}, "no Pinvale device with serial J-01 bus 1-2 is attached"),
        ({"id": 3, "bus": "1-2"}, "no Pinvale device with ID 3 bus 1-2 is attached"),
        ({"id": 0}, None),
    ],
)
def test_a_selection_that_matches_no_jig_or_several_opens_none(bus, arguments, message):
    bus.describe(JIGS + ";id=0,serial=J-01,bus=1-3")
    if message is None:  # id alone opens the first, as before
        pinvale.open(**arguments).close()
        return
    with pytest.raises(pinvale.DeviceNotFound, match=message):
        pinvale.open(**arguments)
    with pytest.raises(pinvale.DeviceNotFound, match=r"2 Pinvale devices with serial J-01 are attached \(sim:0, sim:3\)"):
        pinvale.open(serial="J-01")


def test_a_jig_that_cannot_be_opened_is_named_in_the_error(bus):
    bus.describe(JIGS)
    bus.fail(1, "open")
    with pytest.raises(pinvale.DeviceNotFound, match="sim:1 could not be read"):
        pinvale.open(serial="J-02")


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"path": "sim:0", "serial": "J-01"}, ValueError),
        ({"path": "sim:0", "bus": "1-2"}, ValueError),
        ({"serial": ""}, ValueError),
        ({"bus": 12}, TypeError),
    ],
)
def test_bad_selections_are_refused_before_anything_is_listed(bus, arguments, error):
    with pytest.raises(error):
        pinvale.open(**arguments)


def test_raw_reports_pass_whole_reports(bus):
    with pinvale.open(id=3) as device:
        before = bus.transfers(1)  # opening by ID asked the device for it
        assert device.report_length == 12
        device.set_report(bytes([0, 0x82]) + bytes(10))  # a read-ID request
        reply = device.get_report()
        assert len(reply) == 12
        assert reply[2] == 3
        device.set_report(bytearray([0, 0x00, 0b1001, 0x0F]) + bytearray(8))  # write data under mask
        assert bus.firmware(1, "outputs") == 0b1001
        with pytest.raises(ValueError, match="report must be 12 bytes"):
            device.set_report(bytes(9))
    assert bus.transfers(1) - before == 3, "a report of the wrong length is never sent"


def _run_module(*arguments, devices=DEVICES):
    """python -m pinvale in a fresh interpreter whose simulated bus holds
    `devices` (PINVALE_SIM_DEVICES)."""
    env = dict(os.environ, PINVALE_SIM_DEVICES=devices)
    return subprocess.run([sys.executable, "-m", "pinvale", *arguments], capture_output=True, text=True, env=env,
                          timeout=60)


def test_module_lists_devices_and_reads_one():
    listed = _run_module()
    assert listed.returncode == 0, listed.stderr
    assert listed.stdout.splitlines()[0] == "sim:0  ID 7  version 3  report 9  bus -  serial -  ok"
    assert len(listed.stdout.splitlines()) == 2, "one line per Pinvale device, none for the other maker's"
    assert _run_module("list").stdout == listed.stdout

    read = _run_module("read", "--id", "7")
    assert read.returncode == 0, read.stderr
    assert read.stdout == "mode D4A0  PB5=0 PB4=0 PB3=0 PB0=0  ADC0=--- ADC2=--- ADC3=---\n"
    jig = _run_module("read", "--bus", "1-1.5", devices=JIGS + ";id=0,bus=1-9,adc0=99")
    assert jig.returncode == 0, jig.stderr


def test_module_says_on_standard_error_what_went_wrong():
    empty = _run_module("list", devices="")
    assert (empty.returncode, empty.stdout, empty.stderr) == (0, "", "No Pinvale device is attached.\n")
    missing = _run_module("read", "--serial", "X")
    assert (missing.returncode, missing.stdout) == (1, "")
    assert missing.stderr.startswith("pinvale: no Pinvale device with serial X is attached")
    version = _run_module("--version")
    assert version.stdout == f"pinvale {pinvale.__version__} (library MorvikPinvale {pinvale.library_version()})\n"
    usage = _run_module("read", "--path", "sim:0", "--id", "7")
    assert usage.returncode == 2
    assert "--path picks the device on its own" in usage.stderr


def _closed_pipe() -> int:
    """The writing end of a pipe whose reader is gone."""
    reader, writer = os.pipe()
    os.close(reader)
    return writer


@pytest.mark.parametrize("where, stdout, preexec", [
    ("a full disk", "/dev/full", None),
    ("a reader that went away", "pipe", None),
    ("a closed standard output", None, lambda: os.close(1)),
])
def test_module_output_that_cannot_be_written_fails_in_one_line(where, stdout, preexec):
    env = dict(os.environ, PINVALE_SIM_DEVICES=DEVICES)
    target = _closed_pipe() if stdout == "pipe" else (builtins.open(stdout, "w") if stdout else None)
    try:
        run = subprocess.run([sys.executable, "-m", "pinvale", "list"], stdout=target, stderr=subprocess.PIPE,
                             text=True, env=env, timeout=60, preexec_fn=preexec)
    finally:
        if isinstance(target, int):
            os.close(target)
        elif target is not None:
            target.close()
    assert run.returncode == 1, where
    assert run.stderr.startswith("pinvale: cannot write the output: "), (where, run.stderr)
    assert len(run.stderr.splitlines()) == 1, (where, run.stderr)


def test_module_without_a_library_says_where_it_looked_in_one_line():
    env = dict(os.environ, PINVALE_LIBRARY="/nonexistent/libMorvikPinvale.so.1")
    run = subprocess.run([sys.executable, "-m", "pinvale"], capture_output=True, text=True, env=env, timeout=60)
    assert run.returncode == 1
    assert len(run.stderr.splitlines()) == 1, run.stderr
    assert run.stderr.startswith("pinvale: cannot load the MorvikPinvale library '/nonexistent/")
    assert "set PINVALE_LIBRARY" in run.stderr


@pytest.mark.parametrize("report", [9, 10**15, True])
def test_an_int_is_not_a_report(bus, report):
    with pinvale.open(id=7) as device:
        before = bus.transfers(0)
        with pytest.raises(TypeError, match="not the int"):
            device.set_report(report)
        assert bus.transfers(0) == before
