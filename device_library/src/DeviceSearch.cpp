// Finding and opening a Pinvale device: Initialize, Uninitialize and the
// capability query, written once against the HID platform interface.
#include "MorvikPinvale.h"

#include "HidPlatform.h"
#include "PinvaleBuildConfig.h"
#include "PinvaleProtocol.h"

#include <string>

using namespace pinvale;

namespace {

// Closes a handle that the search opened unless it was handed to the object.
class CandidateHandle {
public:
    explicit CandidateHandle(hid::Handle handle) : m_handle(handle) {}
    ~CandidateHandle()
    {
        if (m_handle != nullptr) hid::Close(m_handle);
    }
    CandidateHandle(const CandidateHandle&) = delete;
    CandidateHandle& operator=(const CandidateHandle&) = delete;

    hid::Handle get() const { return m_handle; }
    hid::Handle release()
    {
        hid::Handle handle = m_handle;
        m_handle = nullptr;
        return handle;
    }

private:
    hid::Handle m_handle;
};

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

std::int32_t CMorvikPinvale::Initialize(unsigned char id)
{
    Uninitialize();
    try {
        for (const hid::InterfaceInfo& info : hid::EnumerateInterfaces()) {
            if (info.knownIds && !IdsMatch(*info.knownIds)) continue;
            CandidateHandle candidate(hid::Open(info.path));
            if (candidate.get() == nullptr || !IsPinvale(candidate.get())) continue;

            m_hDevice = candidate.get();
            // A device whose report length cannot be read, or is too short for
            // the report layout, could never be used safely: pass it over.
            const bool usable = GetCapabilities() != 0 &&
                                m_nFeatureReportByteLength >= static_cast<std::int32_t>(MIN_REPORT_LENGTH);
            const bool idAccepted = usable && (id == ANY_DEVICE_ID || GetDeviceID() == id);
            m_hDevice = nullptr;
            if (idAccepted) {
                m_hDevice = candidate.release();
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
