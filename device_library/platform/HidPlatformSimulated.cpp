// HID platform backed by the simulated bus: the simulated build of the library.
#include "HidPlatform.h"

#include "SimulatedBus.h"

#include <new>

namespace pinvale::hid {

namespace {
sim::SimulatedBus& Bus()
{
    return sim::SimulatedBus::Instance();
}
} // namespace

std::vector<InterfaceInfo> EnumerateInterfaces()
{
    std::vector<InterfaceInfo> interfaces;
    for (const auto& entry : Bus().Enumerate()) {
        InterfaceInfo info{entry.path, std::nullopt};
        if (entry.idsKnown) info.knownIds = Attributes{entry.vendorId, entry.productId};
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

Handle Open(const std::string& path)
{
    return Bus().Open(path);
}

void Close(Handle handle)
{
    Bus().Close(handle);
}

bool GetAttributes(Handle handle, Attributes& attributes)
{
    sim::SimulatedDevice* device = Bus().DeviceOf(handle, sim::HidOperation::GetAttributes);
    if (device == nullptr || device->Fault().attributes) return false;
    attributes = {device->Config().vendorId, device->Config().productId};
    return true;
}

namespace {
bool ReadString(Handle handle, sim::HidOperation operation, std::string& text)
{
    sim::SimulatedDevice* device = Bus().DeviceOf(handle, operation);
    if (device == nullptr) return false;
    const bool manufacturer = operation == sim::HidOperation::GetManufacturer;
    const std::optional<std::string>& value =
        manufacturer ? device->Config().manufacturer : device->Config().product;
    if (!value || (manufacturer ? device->Fault().manufacturer : device->Fault().product)) return false;
    text = *value;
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

bool GetFeatureReportLength(Handle handle, std::uint16_t& length)
{
    sim::SimulatedDevice* device = Bus().DeviceOf(handle, sim::HidOperation::GetFeatureLength);
    if (device == nullptr || device->Fault().capabilities) return false;
    if (device->Fault().capabilitiesOutOfMemory) throw std::bad_alloc();
    length = device->Config().reportLength;
    return true;
}

bool SetFeature(Handle handle, const std::uint8_t* report, std::size_t length)
{
    return Bus().SetFeature(handle, report, length);
}

bool GetFeature(Handle handle, std::uint8_t* report, std::size_t length)
{
    return Bus().GetFeature(handle, report, length);
}

} // namespace pinvale::hid
