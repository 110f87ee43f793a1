// Finding and opening a Pinvale device, written once against the HID platform
// interface: the shared candidate test, and CMorvikPinvale's Initialize,
// Uninitialize and capability query built on it.
#include "DeviceSearch.h"

#include "MorvikPinvale.h"

#include "PinvaleBuildConfig.h"
#include "PinvaleProtocol.h"

#include <string>
#include <vector>

namespace pinvale::search {

namespace {

bool IdsMatch(const hid::Attributes& ids)
{
    return ids.vendorId == PINVALE_VENDOR_ID && ids.productId == PINVALE_PRODUCT_ID;
}

// The three identity tests in their order; a string is fetched only when every
// earlier test has passed. Strings must be equal code unit for code unit.
bool IsPinvale(hid::Handle handle)
{
    hid::Attributes attributes;
    if (!hid::GetAttributes(handle, attributes) || !IdsMatch(attributes)) return false;
    std::string text;
    if (!hid::GetManufacturerString(handle, text) || text != PINVALE_MANUFACTURER) return false;
    return hid::GetProductString(handle, text) && text == PINVALE_PRODUCT;
}

} // namespace

bool MayMatch(const hid::InterfaceInfo& info)
{
    return !info.knownIds || IdsMatch(*info.knownIds);
}

Candidate OpenPinvale(const hid::InterfaceInfo& info)
{
    Candidate candidate;
    if (!MayMatch(info)) return candidate;
    OwnedHandle handle(hid::Open(info.path));
    if (!handle) {
        candidate.openFailure = hid::LastFailure();
        return candidate;
    }
    if (IsPinvale(handle.get())) candidate.handle = std::move(handle);
    return candidate;
}

bool UsableReportLength(std::uint16_t length)
{
    return length >= MIN_REPORT_LENGTH;
}

} // namespace pinvale::search

using namespace pinvale;

std::int32_t CMorvikPinvale::Initialize(unsigned char id)
{
    Uninitialize();
    try {
        std::vector<hid::InterfaceInfo> interfaces;
        if (!hid::EnumerateInterfaces(interfaces)) return 0;
        for (const hid::InterfaceInfo& info : interfaces) {
            search::Candidate candidate = search::OpenPinvale(info);
            if (!candidate.handle) continue;

            m_hDevice = candidate.handle.get();
            // A device whose report length cannot be read, or is too short for
            // the report layout, could never be used safely: pass it over.
            const bool usable = GetCapabilities() != 0 &&
                                search::UsableReportLength(static_cast<std::uint16_t>(m_nFeatureReportByteLength));
            const bool idAccepted = usable && (id == ANY_DEVICE_ID || GetDeviceID() == id);
            m_hDevice = nullptr;
            if (idAccepted) {
                m_hDevice = candidate.handle.release();
                break;
            }
        }
    } catch (...) {
        // Out of memory in the platform layer: nothing leaves the library, and
        // the candidate under test, closed on the way out, is not kept.
        m_hDevice = nullptr;
    }
    return IsInitialized();
}

std::int32_t CMorvikPinvale::Uninitialize()
{
    if (m_hDevice != nullptr) {
        hid::Close(m_hDevice);
        m_hDevice = nullptr;
    }
    return 1;
}

std::int32_t CMorvikPinvale::GetCapabilities()
{
    std::uint16_t length = 0;
    if (!hid::GetFeatureReportLength(m_hDevice, length)) return 0;
    m_nFeatureReportByteLength = length;
    return 1;
}
