"""Listing, opening, every command and the state, over the simulated bus."""

import pathlib

import pytest

import pinvale
from pinvale import Mode


def test_list_devices_gives_every_pinvale_device_with_its_facts(bus):
    devices = pinvale.list_devices()
    assert [(d.path, d.id, d.version, d.report_length, d.error) for d in devices] == [
        ("sim:0", 7, 3, 9, None),
        ("sim:1", 3, 2, 12, None),
    ]
    assert all(isinstance(d.bus_location, str) and isinstance(d.serial, str) for d in devices)


def test_list_devices_shows_a_device_that_cannot_be_opened_with_the_reason(bus):
    bus.fail(1, "open")
    devices = pinvale.list_devices()
    assert [d.path for d in devices] == ["sim:0", "sim:1"]
    assert devices[0].error is None
    assert isinstance(devices[1].error, pinvale.AccessDenied)
    assert devices[1].error.detail


@pytest.mark.parametrize(
    "arguments, path, device_id",
    [
        ({}, "sim:0", 7),
        ({"id": None}, "sim:0", 7),
        ({"id": 3}, "sim:1", 3),
        ({"id": 7}, "sim:0", 7),
        ({"path": "sim:1"}, "sim:1", 3),
        ({"path": b"sim:0"}, "sim:0", 7),
        ({"path": pathlib.PurePosixPath("sim:1")}, "sim:1", 3),
    ],
)
def test_open_by_id_or_path_reaches_that_device(bus, arguments, path, device_id):
    with pinvale.open(**arguments) as device:
        assert device.path == path
        assert device.id == device_id


@pytest.mark.parametrize("arguments", [{"id": 5}, {"path": "sim:2"}, {"path": "sim:9"}, {"path": "/dev/null"}])
def test_open_of_a_missing_device_raises_device_not_found(bus, arguments):
    with pytest.raises(pinvale.DeviceNotFound) as raised:
        pinvale.open(**arguments)
    assert raised.value.code_name == "PINVALE_ERROR_NOT_FOUND"


def test_commands_reach_the_device(bus):
    with pinvale.open(id=7) as device:
        device.set_direction(0b1011)
        device.write(0b1001)
        assert (bus.firmware(0, "directions"), bus.firmware(0, "outputs")) == (0b1011, 0b1001)
        device.write(0b0110, mask=0b0011)  # only PB3 and PB0 change
        assert bus.firmware(0, "outputs") == 0b1010
        device.set_mode(Mode.D2A2)
        assert bus.firmware(0, "mode") == 0x42
        device.set_mode(0x41)
        assert bus.firmware(0, "mode") == 0x41
        assert device.version == 3
        assert bus.firmware(1, "outputs") == 0  # the other device saw nothing


def test_id_assignment_writes_the_id_and_reads_it_back(bus):
    with pinvale.open(id=3) as device:
        device.id = 42
        assert bus.firmware(1, "id") == 42
        assert device.id == 42
    with pinvale.open(id=42) as device:
        assert device.path == "sim:1"


def test_id_that_does_not_stick_is_a_transfer_error(bus):
    bus.fail(1, "id-lost")
    with pinvale.open(id=3) as device:
        with pytest.raises(pinvale.TransferError, match="wrote ID 42 but the device reads back 3"):
            device.id = 42


@pytest.mark.parametrize(
    "mode, analog, lines",
    [
        (Mode.D4A0, (None, None, None), (True, False, True, True)),
        (Mode.D3A1, (512, None, None), (None, False, True, True)),
        (Mode.D2A2, (512, 300, None), (None, None, True, True)),
        (Mode.D1A3, (512, 300, 1023), (None, None, None, True)),
    ],
    ids=lambda value: value.name if isinstance(value, Mode) else None,
)
def test_read_gives_mode_lines_and_the_analog_values_in_use(bus, mode, analog, lines):
    bus.drive_lines(0, 0b1011)
    with pinvale.open(id=7) as device:
        device.set_mode(mode)
        state = device.read()
    assert state.mode is mode
    # Lines in analog use read 0.
    assert state.lines == sum(bit for bit, level in zip((8, 4, 2, 1), lines) if level)
    assert state.analog == analog
    assert (state.pb5, state.pb4, state.pb3, state.pb0) == lines


def test_read_sees_the_levels_the_device_drives(bus):
    with pinvale.open() as device:
        device.set_direction(0b0110)
        device.write(0b0100)
        state = device.read()
    assert (state.pb5, state.pb4, state.pb3, state.pb0) == (False, True, False, False)


def test_reprs_read_well(bus):
    bus.drive_lines(0, 0b0001)
    with pinvale.open() as device:
        assert repr(device) == "<pinvale.Device open path='sim:0'>"
        device.set_mode(Mode.D2A2)
        assert repr(device.read()) == "<pinvale.State D2A2 PB5=analog PB4=analog PB3=0 PB0=1 analog=(512, 300, None)>"
    assert repr(device) == "<pinvale.Device closed path='sim:0'>"
    assert repr(pinvale.list_devices()[0]) == (
        "DeviceInfo(path='sim:0', id=7, version=3, report_length=9, bus_location='', serial='', error=None)"
    )


def test_context_manager_closes_the_handle_also_on_an_exception(bus):
    with pinvale.open() as device:
        assert bus.open_handles() == 1
    assert device.closed and bus.open_handles() == 0
    with pytest.raises(RuntimeError):
        with pinvale.open() as device:
            raise RuntimeError("inside the block")
    assert device.closed and bus.open_handles() == 0


def test_a_closed_device_refuses_commands_and_closes_once(bus):
    device = pinvale.open()
    device.close()
    device.close()
    transfers = bus.transfers(0)
    for command in (lambda: device.write(1), lambda: device.read(), lambda: device.id, lambda: device.version):
        with pytest.raises(ValueError, match="closed"):
            command()
    assert bus.transfers(0) == transfers


def test_a_dropped_device_is_closed(bus):
    pinvale.open()
    assert bus.open_handles() == 0


def test_library_version_is_the_packages():
    assert pinvale.library_version() == pinvale.__version__
