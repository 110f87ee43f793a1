// HID platform backed by the simulated bus: the simulated build of the library.
#include "HidPlatform.h"

#include "SimulatedBus.h"

#include <new>

namespace pinvale::hid {

namespace {
// Every function below goes through this one shared bus instance.
sim::SimulatedBus& Bus()
{
    return sim::SimulatedBus::Instance();
}

// A call on an open handle failed: unplugged devices say so, every other
// failure is the device's or the transfer's.
bool NoteCallFailure(Handle handle, const char* operation)
{
    // An unplugged device yields Gone; any other failure on the handle yields Io.
    if (Bus().DeviceGone(handle)) return NoteFailure(FailureKind::Gone, 0, "%s: the device is gone", operation);
    return NoteFailure(FailureKind::Io, 0, "%s: the simulated device refused", operation);
}
} // namespace

// Like Windows, the simulated bus tells a device's IDs without opening it
// (when its configuration says so), but not its strings.
bool EnumerateInterfaces(const InterfaceFilter& filter, std::vector<InterfaceInfo>& interfaces)
{
    // Cleared first, so a failed enumeration leaves an empty list.
    interfaces.clear();
    // Open also calls this, so the devices are attached on whichever of the two runs first.
    Bus().AttachDescribedDevicesOnce();
    if (const auto& reason = Bus().EnumerationFailure())
        return NoteFailure(FailureKind::System, 0, "%s", reason->c_str());
    for (const auto& entry : Bus().Enumerate()) {
        InterfaceInfo info{entry.path, std::nullopt};
        if (entry.idsKnown) info.knownIds = Attributes{entry.vendorId, entry.productId};
        // An entry is dropped only when its IDs are known, the filter names IDs, and one of them
        // differs. An entry with unknown IDs is always kept, so only opening it can tell. For
        // example, with filter 1234:5678, entries 1234:9999 are dropped, while entries with no
        // known IDs pass.
        const bool idsDiffer = info.knownIds && filter.ids && (info.knownIds->vendorId != filter.ids->vendorId ||
                                                               info.knownIds->productId != filter.ids->productId);
        if (!idsDiffer) interfaces.push_back(std::move(info));
    }
    return true;
}

Handle Open(const std::string& path)
{
    Bus().AttachDescribedDevicesOnce();
    // When the bus gives no handle, the cause is read from the device's state: missing or
    // unplugged gives NotFound, a Busy refusal gives Busy, and any other refusal gives Access.
    Handle handle = Bus().Open(path);
    if (handle != nullptr) return handle;
    sim::SimulatedDevice* device = Bus().Find(path);
    if (device == nullptr || !device->Plugged())
        return NoteFailure(FailureKind::NotFound, 0, "open: no such device"), nullptr;
    if (device->Fault().openRefusal == sim::OpenRefusal::Busy)
        return NoteFailure(FailureKind::Busy, 0, "open: the device is busy"), nullptr;
    return NoteFailure(FailureKind::Access, 0, "open: permission denied"), nullptr;
}

void Close(Handle handle)
{
    Bus().Close(handle);
}

bool GetAttributes(Handle handle, Attributes& attributes)
{
    // Null when the handle leads to no device for this operation; NoteCallFailure then tells Gone
    // from Io.
    sim::SimulatedDevice* device = Bus().DeviceOf(handle, sim::HidOperation::GetAttributes);
    if (device == nullptr || device->Fault().attributes) return NoteCallFailure(handle, "attributes");
    // The IDs come straight from the device's configuration.
    attributes = {device->Config().vendorId, device->Config().productId};
    return true;
}

namespace {
// One of the device's strings; nullopt in its configuration means it has none.
bool ReadString(Handle handle, sim::HidOperation operation, std::string& text)
{
    sim::SimulatedDevice* device = Bus().DeviceOf(handle, operation);
    if (device == nullptr) return NoteCallFailure(handle, "string");
    const sim::DeviceConfig& config = device->Config();
    const sim::Faults& faults = device->Fault();
    // Serial is the default, and it has no fault flag, so a serial read fails only when the
    // configuration has no serial.
    const std::optional<std::string>* value = &config.serial;
    bool failing = false;
    if (operation == sim::HidOperation::GetManufacturer) {
        value = &config.manufacturer;
        failing = faults.manufacturer;
    } else if (operation == sim::HidOperation::GetProduct) {
        value = &config.product;
        failing = faults.product;
    }
    // A missing string and a flagged fault both report the same failure.
    if (!*value || failing) return NoteCallFailure(handle, "string");
    text = **value;
    return true;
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
    sim::SimulatedDevice* device = Bus().DeviceOf(handle, sim::HidOperation::GetBusLocation);
    // An empty bus location in the configuration counts as unknown.
    if (device == nullptr || device->Config().busLocation.empty()) return NoteCallFailure(handle, "location");
    text = device->Config().busLocation;
    return true;
}

bool GetFeatureReportLength(Handle handle, std::uint16_t& length)
{
    sim::SimulatedDevice* device = Bus().DeviceOf(handle, sim::HidOperation::GetFeatureLength);
    if (device == nullptr || device->Fault().capabilities) return NoteCallFailure(handle, "report length");
    // Checked after the capabilities fault, so when both are set the failure is noted and nothing
    // is thrown.
    if (device->Fault().capabilitiesOutOfMemory) throw std::bad_alloc();
    length = device->Config().reportLength;
    return true;
}

bool SetFeature(Handle handle, const std::uint8_t* report, std::size_t length)
{
    // NoteCallFailure runs only when the bus refuses the report.
    return Bus().SetFeature(handle, report, length) || NoteCallFailure(handle, "set feature report");
}

bool GetFeature(Handle handle, std::uint8_t* report, std::size_t length)
{
    // Like SetFeature, a refused transfer is noted as Gone or Io depending on whether the device
    // is still plugged.
    return Bus().GetFeature(handle, report, length) || NoteCallFailure(handle, "get feature report");
}

} // namespace pinvale::hid

namespace pinvale::hid {

bool LockExchange(Handle handle)
{
    // A refused lock is reported as Gone when the device was unplugged; otherwise another holder
    // is assumed, and Busy is reported.
    if (Bus().LockExchange(handle)) return true;
    if (Bus().DeviceGone(handle)) return NoteFailure(FailureKind::Gone, 0, "exchange lock: the device is gone");
    return NoteFailure(FailureKind::Busy, 0, "exchange lock: another program holds the device");
}

void UnlockExchange(Handle handle)
{
    Bus().UnlockExchange(handle);
}

} // namespace pinvale::hid
