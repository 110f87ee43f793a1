// HID platform backed by the simulated bus: the simulated build of the library.
#include "HidPlatform.h"

#include "DeviceDescription.h"
#include "SimulatedBus.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>

namespace pinvale::hid {

namespace {
sim::SimulatedBus& Bus()
{
    return sim::SimulatedBus::Instance();
}

// How a call on an open handle ended, noted as the platform would: unplugged
// devices say so, every other failure is the device's or the transfer's.
bool NoteCallOutcome(sim::CallOutcome outcome, const char* operation)
{
    if (outcome == sim::CallOutcome::Done) return true;
    if (outcome == sim::CallOutcome::Gone)
        return NoteFailure(FailureKind::Gone, 0, "%s: the device is gone", operation);
    return NoteFailure(FailureKind::Io, 0, "%s: the simulated device refused", operation);
}

// Runs `use` on the handle's device under the bus's mutex, so that no other
// thread changes the device or the bus meanwhile.
bool UseDevice(Handle handle, sim::HidOperation operation, const char* name,
               const std::function<bool(sim::SimulatedDevice&)>& use)
{
    return NoteCallOutcome(Bus().UseDevice(handle, operation, use), name);
}
} // namespace

// Like Windows, the simulated bus tells a device's IDs without opening it
// (when its configuration says so), but not its strings.
bool EnumerateInterfaces(const InterfaceFilter& filter, std::vector<InterfaceInfo>& interfaces)
{
    interfaces.clear();
    Bus().PopulateOnce(sim::AttachEnvironmentDevices);
    sim::SimulatedBus::Listing listing = Bus().Enumerate();
    if (listing.failure) return NoteFailure(FailureKind::System, 0, "%s", listing.failure->c_str());
    for (const auto& entry : listing.entries) {
        InterfaceInfo info{entry.path, std::nullopt};
        if (entry.idsKnown) info.knownIds = Attributes{entry.vendorId, entry.productId};
        if (IdsMayMatch(info.knownIds, filter)) interfaces.push_back(std::move(info));
    }
    return true;
}

// A program that attaches no device and describes none in the environment
// meets an empty bus: say how to fill it.
const char* EmptySearchHint()
{
    static const std::string hint = std::string(" (the simulated bus is empty: describe its devices in ") +
                                    sim::DEVICES_VARIABLE + ", such as " + sim::DEVICES_VARIABLE + "=id=1)";
    if (Bus().DeviceCount() > 0 || std::getenv(sim::DEVICES_VARIABLE) != nullptr) return "";
    return hint.c_str();
}

Handle Open(const std::string& path)
{
    Bus().PopulateOnce(sim::AttachEnvironmentDevices);
    sim::OpenFailure failure = sim::OpenFailure::NotFound;
    Handle handle = Bus().Open(path, &failure);
    if (handle != nullptr) return handle;
    switch (failure) {
    case sim::OpenFailure::NotFound: return NoteFailure(FailureKind::NotFound, 0, "open: no such device"), nullptr;
    case sim::OpenFailure::Busy: return NoteFailure(FailureKind::Busy, 0, "open: the device is busy"), nullptr;
    case sim::OpenFailure::Access: break;
    }
    return NoteFailure(FailureKind::Access, 0, "open: permission denied"), nullptr;
}

void Close(Handle handle)
{
    Bus().Close(handle);
}

bool GetAttributes(Handle handle, Attributes& attributes)
{
    return UseDevice(handle, sim::HidOperation::GetAttributes, "attributes", [&](sim::SimulatedDevice& device) {
        if (device.Fault().attributes) return false;
        attributes = {device.Config().vendorId, device.Config().productId};
        return true;
    });
}

namespace {
// One of the device's strings; nullopt in its configuration means it has none.
bool ReadString(Handle handle, sim::HidOperation operation, std::string& text)
{
    return UseDevice(handle, operation, "string", [&](sim::SimulatedDevice& device) {
        const sim::DeviceConfig& config = device.Config();
        const sim::Faults& faults = device.Fault();
        const std::optional<std::string>* value = &config.serial;
        bool failing = false;
        if (operation == sim::HidOperation::GetManufacturer) {
            value = &config.manufacturer;
            failing = faults.manufacturer;
        } else if (operation == sim::HidOperation::GetProduct) {
            value = &config.product;
            failing = faults.product;
        }
        if (!*value || failing) return false;
        text = **value;
        return true;
    });
}
} // namespace

bool GetManufacturerString(Handle handle, std::string& text)
{
    return ReadString(handle, sim::HidOperation::GetManufacturer, text);
}

bool GetProductString(Handle handle, std::string& text)
{
    return ReadString(handle, sim::HidOperation::GetProduct, text);
}

bool GetSerialNumberString(Handle handle, std::string& text)
{
    return ReadString(handle, sim::HidOperation::GetSerial, text);
}

bool GetBusLocation(Handle handle, std::string& text)
{
    return UseDevice(handle, sim::HidOperation::GetBusLocation, "location", [&](sim::SimulatedDevice& device) {
        if (device.Config().busLocation.empty()) return false;
        text = device.Config().busLocation;
        return true;
    });
}

bool GetFeatureReportLength(Handle handle, std::uint16_t& length)
{
    return UseDevice(handle, sim::HidOperation::GetFeatureLength, "report length", [&](sim::SimulatedDevice& device) {
        if (device.Fault().capabilities) return false;
        if (device.Fault().capabilitiesOutOfMemory) throw std::bad_alloc();
        length = device.Config().reportLength;
        return true;
    });
}

bool SetFeature(Handle handle, const std::uint8_t* report, std::size_t length)
{
    return NoteCallOutcome(Bus().SetFeature(handle, report, length), "set feature report");
}

bool GetFeature(Handle handle, std::uint8_t* report, std::size_t length)
{
    return NoteCallOutcome(Bus().GetFeature(handle, report, length), "get feature report");
}

} // namespace pinvale::hid

namespace pinvale::hid {

bool LockExchange(Handle handle)
{
    switch (Bus().LockExchange(handle, std::chrono::milliseconds(ExchangeLockWaitMs()))) {
    case sim::CallOutcome::Done: return true;
    case sim::CallOutcome::Gone: return NoteFailure(FailureKind::Gone, 0, "exchange lock: the device is gone");
    case sim::CallOutcome::Refused: break;
    }
    return NoteFailure(FailureKind::Busy, 0, "exchange lock: another program holds the device");
}

void UnlockExchange(Handle handle)
{
    Bus().UnlockExchange(handle);
}

} // namespace pinvale::hid
