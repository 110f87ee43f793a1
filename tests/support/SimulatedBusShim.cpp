// The C face of the simulated bus (SimulatedBusShim.h).
#include "SimulatedBusShim.h"

#include "SimulatedBus.h"

#include <cstdlib>
#include <functional>
#include <string>

using pinvale::sim::SimulatedBus;
using pinvale::sim::SimulatedDevice;

namespace {
// Every function here acts on the same singleton bus, as the control API does.
SimulatedBus& Bus()
{
    return SimulatedBus::Instance();
}

// Changes a device while other threads may use the bus (SimulatedBus.h).
void ChangeDevice(int index, const std::function<void(SimulatedDevice&)>& change)
{
    // An index with no device aborts the whole test program. A negative index is cast to a very
    // large size_t first, so it aborts as well.
    if (!Bus().WithDevice(static_cast<std::size_t>(index), change)) std::abort();
}
} // namespace

void sim_reset(void)
{
    Bus().Reset();
}

int sim_attach(int id, int version, int report_length, const char* serial, const char* bus_location)
{
    pinvale::sim::DeviceConfig config;
    config.id = static_cast<std::uint8_t>(id);
    config.version = static_cast<std::uint8_t>(version);
    config.reportLength = static_cast<std::uint16_t>(report_length);
    if (serial != nullptr) config.serial = serial;
    if (bus_location != nullptr) config.busLocation = bus_location;
    return static_cast<int>(Bus().Attach(config).Index());
}

void sim_refuse_open(int index, int busy)
{
    ChangeDevice(index, [busy](SimulatedDevice& device) {
        device.Fault().open = true;
        // Any nonzero busy gives Busy, and zero gives Access.
        device.Fault().openRefusal = busy != 0 ? pinvale::sim::OpenRefusal::Busy : pinvale::sim::OpenRefusal::Access;
    });
}

void sim_fail_transfers(int index, int fail)
{
    ChangeDevice(index, [fail](SimulatedDevice& device) {
        // Unlike the flags of sim_fail, these are overwritten: fail = 0 clears both set and get
        // again, and any nonzero value sets both.
        device.Fault().set = fail != 0;
        device.Fault().get = fail != 0;
    });
}

void sim_unplug(int index)
{
    ChangeDevice(index, [](SimulatedDevice& device) { device.Unplug(); });
}

void sim_starve(int index)
{
    ChangeDevice(index, [](SimulatedDevice& device) { device.Fault().capabilitiesOutOfMemory = true; });
}

void sim_fail_enumeration(const char* reason)
{
    Bus().SetEnumerationFailure(reason != nullptr ? std::optional<std::string>(reason) : std::nullopt);
}

int sim_open_handles(void)
{
    return static_cast<int>(Bus().OpenHandleCount());
}
