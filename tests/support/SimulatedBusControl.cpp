/*
 * Implements the C control API on the one SimulatedBus instance, which every function reaches
 * through Bus(). Calls on a single device go through WithDevice, which runs a lambda on that
 * device under the bus's mutex and turns an index with no device into -1. Faults and firmware
 * fields are picked by name with strcmp, and an unknown name also gives -1. sim_describe empties
 * the bus before it parses, so a description that fails to parse leaves no devices attached.
 */
#include "SimulatedBusControl.h"

#include "DeviceDescription.h"
#include "SimulatedBus.h"

#include <cstdio>
#include <cstring>
#include <functional>

using pinvale::sim::SimulatedBus;
using pinvale::sim::SimulatedDevice;

namespace {

SimulatedBus& Bus()
{
    return SimulatedBus::Instance();
}

// Runs `use` on a device under the bus's mutex. -1 for no such device, else
// what `use` gives.
int WithDevice(int index, const std::function<int(SimulatedDevice&)>& use)
{
    // Stays -1 when the lambda never runs, either for a negative index or when the bus runs
    // nothing for that index.
    int result = -1;
    if (index < 0) return result;
    Bus().WithDevice(static_cast<std::size_t>(index), [&](SimulatedDevice& device) { result = use(device); });
    return result;
}

// Sets the fault that `operation` names; false for an unknown name.
bool InjectFault(SimulatedDevice& device, const char* operation)
{
    pinvale::sim::Faults& faults = device.Fault();
    const auto is = [operation](const char* name) { return std::strcmp(operation, name) == 0; };
    if (is("open") || is("busy")) {
        faults.open = true;
        // "open" and "busy" both refuse the open and differ only in the refusal reported: "busy"
        // gives Busy, "open" gives Access.
        faults.openRefusal = is("busy") ? pinvale::sim::OpenRefusal::Busy : pinvale::sim::OpenRefusal::Access;
    } else if (is("set") || is("get") || is("transfers")) {
        // The flags only ever build up and are never cleared: "set" sets set, "get" sets get,
        // "transfers" sets both. For example, "set" and then "get" leaves both set.
        faults.set = faults.set || !is("get");
        faults.get = faults.get || !is("set");
    } else if (is("unplug")) {
        device.Unplug();
    } else if (is("id-lost")) {
        faults.idWritesLost = true;
    } else if (is("starve")) {
        faults.capabilitiesOutOfMemory = true;
    } else {
        return false;
    }
    return true;
}

} // namespace

void sim_reset(void)
{
    Bus().Reset();
}

int sim_attach(int id, int version, int report_length, const char* serial, const char* bus_location)
{
    pinvale::sim::DeviceConfig config;
    // The casts keep only the low bits, so an id of 300 becomes 44 and a report_length of 65545
    // becomes 9.
    config.id = static_cast<std::uint8_t>(id);
    config.version = static_cast<std::uint8_t>(version);
    config.reportLength = static_cast<std::uint16_t>(report_length);
    if (serial != nullptr) config.serial = serial;
    if (bus_location != nullptr) config.busLocation = bus_location;
    return static_cast<int>(Bus().Attach(config).Index());
}

int sim_describe(const char* description)
{
    // The reset comes first, so a failed parse still leaves the bus empty rather than keeping the
    // old devices.
    Bus().Reset();
    const pinvale::sim::DescriptionResult described = pinvale::sim::ParseDeviceDescriptions(description);
    if (!described.Ok()) {
        std::fprintf(stderr, "sim_describe: %s\n", described.error.c_str());
        return -1;
    }
    for (const auto& device : described.devices) pinvale::sim::AttachDescribed(Bus(), device);
    return 0;
}

int sim_fail(int index, const char* operation)
{
    if (operation == nullptr) return -1;
    return WithDevice(index, [operation](SimulatedDevice& device) { return InjectFault(device, operation) ? 0 : -1; });
}

void sim_fail_enumeration(const char* reason)
{
    Bus().SetEnumerationFailure(reason != nullptr ? std::optional<std::string>(reason) : std::nullopt);
}

int sim_firmware(int index, const char* field)
{
    if (field == nullptr) return -1;
    return WithDevice(index, [field](SimulatedDevice& device) {
        const pinvale::sim::PinvaleFirmware& firmware = device.Firmware();
        const auto is = [field](const char* name) { return std::strcmp(field, name) == 0; };
        // The int{...} form makes every return in this lambda an int, so its deduced return type
        // is int. As brace initialisation, it compiles only when the field converts to int without
        // narrowing.
        if (is("directions")) return int{firmware.Directions()};
        if (is("outputs")) return int{firmware.OutputLevels()};
        if (is("mode")) return int{firmware.Mode()};
        if (is("id")) return int{firmware.Id()};
        if (is("pending")) return firmware.PendingValue().has_value() ? 1 : 0;
        return -1;
    });
}

int sim_drive_lines(int index, int levels)
{
    return WithDevice(index, [levels](SimulatedDevice& device) {
        // Only the low 8 bits of levels reach the firmware, so 0x1FF drives 0xFF.
        device.Firmware().SetExternalLevels(static_cast<std::uint8_t>(levels));
        return 0;
    });
}

int sim_record(int limit)
{
    // A limit of 0 or less is refused before recording starts.
    if (limit < 1) return -1;
    Bus().StartRecording(static_cast<std::size_t>(limit));
    return 0;
}

int sim_transfers(int index)
{
    // The index is checked against the device count directly, not through WithDevice.
    if (index < 0 || static_cast<std::size_t>(index) >= Bus().DeviceCount()) return -1;
    return static_cast<int>(Bus().TransfersOf(static_cast<std::size_t>(index)).size());
}

int sim_open_handles(void)
{
    return static_cast<int>(Bus().OpenHandleCount());
}

int sim_invalid_handle_uses(void)
{
    return static_cast<int>(Bus().InvalidHandleUses());
}
