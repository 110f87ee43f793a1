// A C door into the simulated bus's control API for the Python tests. They
// load it beside the simulated library, which it links, so that both reach
// the same bus: a test describes its devices, injects faults and looks at
// what the device model saw.
#include "DeviceDescription.h"
#include "SimulatedBus.h"

#include <cstdio>
#include <cstring>
#include <functional>

#define SIM_CONTROL_API extern "C" __attribute__((visibility("default")))

namespace {

pinvale::sim::SimulatedBus& Bus()
{
    return pinvale::sim::SimulatedBus::Instance();
}

// Runs `use` on a device under the bus's mutex, so that a test may call
// this door while its threads use the library. -1 for no such device, else
// what `use` gives.
int WithDevice(int index, const std::function<int(pinvale::sim::SimulatedDevice&)>& use)
{
    int result = -1;
    if (index < 0) return result;
    Bus().WithDevice(static_cast<std::size_t>(index),
                     [&](pinvale::sim::SimulatedDevice& device) { result = use(device); });
    return result;
}

} // namespace

// Empties the bus and attaches the devices the description names (the format
// of PINVALE_SIM_DEVICES). 0, or -1 with the reason on standard error.
SIM_CONTROL_API int sim_control_describe(const char* description)
{
    Bus().Reset();
    const pinvale::sim::DescriptionResult described = pinvale::sim::ParseDeviceDescriptions(description);
    if (!described.Ok()) {
        std::fprintf(stderr, "sim_control_describe: %s\n", described.error.c_str());
        return -1;
    }
    for (const auto& device : described.devices) pinvale::sim::AttachDescribed(Bus(), device);
    return 0;
}

// Starts a record of the bus's calls and transfers (of at most `limit` of
// each), which sim_control_transfers counts. 0, or -1 for a limit below 1.
SIM_CONTROL_API int sim_control_record(int limit)
{
    if (limit < 1) return -1;
    Bus().StartRecording(static_cast<std::size_t>(limit));
    return 0;
}

SIM_CONTROL_API int sim_control_open_handles()
{
    return static_cast<int>(Bus().OpenHandleCount());
}

// Calls on handles that were not open (used after their close, say).
SIM_CONTROL_API int sim_control_invalid_handle_uses()
{
    return static_cast<int>(Bus().InvalidHandleUses());
}

// Makes one operation of a device fail from now on: "open" (no access),
// "busy" (held elsewhere), "set", "get", "unplug" (the device goes from the
// bus), "id-lost" (write-ID reports are taken but the ID stays). 0, or -1 for
// an unknown name or device.
SIM_CONTROL_API int sim_control_fail(int index, const char* operation)
{
    return WithDevice(index, [operation](pinvale::sim::SimulatedDevice& device) {
        pinvale::sim::Faults& faults = device.Fault();
        if (std::strcmp(operation, "open") == 0) faults.open = true;
        else if (std::strcmp(operation, "busy") == 0) {
            faults.open = true;
            faults.openRefusal = pinvale::sim::OpenRefusal::Busy;
        }
        else if (std::strcmp(operation, "set") == 0) faults.set = true;
        else if (std::strcmp(operation, "get") == 0) faults.get = true;
        else if (std::strcmp(operation, "unplug") == 0) device.Unplug();
        else if (std::strcmp(operation, "id-lost") == 0) faults.idWritesLost = true;
        else return -1;
        return 0;
    });
}

// What the device model holds: "directions", "outputs", "mode", "id",
// "pending" (1 while a value request waits for its get). -1 for an unknown
// name or device.
SIM_CONTROL_API int sim_control_firmware(int index, const char* field)
{
    return WithDevice(index, [field](pinvale::sim::SimulatedDevice& device) {
        const pinvale::sim::PinvaleFirmware& firmware = device.Firmware();
        if (std::strcmp(field, "directions") == 0) return int{firmware.Directions()};
        if (std::strcmp(field, "outputs") == 0) return int{firmware.OutputLevels()};
        if (std::strcmp(field, "mode") == 0) return int{firmware.Mode()};
        if (std::strcmp(field, "id") == 0) return int{firmware.Id()};
        if (std::strcmp(field, "pending") == 0) return firmware.PendingValue().has_value() ? 1 : 0;
        return -1;
    });
}

// Sets the levels the outside world drives on a device's input lines.
SIM_CONTROL_API int sim_control_drive_lines(int index, int levels)
{
    return WithDevice(index, [levels](pinvale::sim::SimulatedDevice& device) {
        device.Firmware().SetExternalLevels(static_cast<std::uint8_t>(levels));
        return 0;
    });
}

// Transfers of a device in the record (sets and gets, failed ones included).
SIM_CONTROL_API int sim_control_transfers(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= Bus().DeviceCount()) return -1;
    return static_cast<int>(Bus().TransfersOf(static_cast<std::size_t>(index)).size());
}
