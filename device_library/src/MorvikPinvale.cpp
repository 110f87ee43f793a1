// CMorvikPinvale: finding and opening the device through the shared search,
// its commands and raw transfers. Each exchange holds the device's exchange
// lock, so that another handle, thread or program never takes its reply.
#include "MorvikPinvale.h"

#include "DeviceSearch.h"
#include "ExchangeLock.h"
#include "HidPlatform.h"
#include "PinvaleProtocol.h"
#include "ReplyGet.h"
#include "ReportBuffer.h"

#include <optional>

using namespace pinvale;

#if defined(__GNUC__)
// Callers expand the two accessors inline; the library still exports them by
// name, like every other member. Taking their addresses makes the compiler
// emit them here, where the class's export attribute applies.
[[gnu::used]] static constexpr auto EXPORTED_IS_INITIALIZED = &CMorvikPinvale::IsInitialized;
[[gnu::used]] static constexpr auto EXPORTED_REPORT_LENGTH = &CMorvikPinvale::GetFeatureReportByteLength;
#endif

namespace {

// One set of a whole report under the exchange lock.
bool SendLocked(hid::Handle handle, const std::uint8_t* report, std::size_t length)
{
    const ExchangeLock lock(handle);
    return lock && hid::SetFeature(handle, report, length);
}

} // namespace

CMorvikPinvale::CMorvikPinvale() : m_hDevice(nullptr), m_nFeatureReportByteLength(0) {}

CMorvikPinvale::~CMorvikPinvale()
{
    Uninitialize();
}

std::int32_t CMorvikPinvale::Initialize(unsigned char id)
{
    Uninitialize();
    try {
        search::ForEachPinvale(id, [this](search::Candidate& candidate) {
            // The report length of the last device looked at stays, also when
            // none is accepted.
            if (candidate.reportLength != 0) m_nFeatureReportByteLength = candidate.reportLength;
            if (!candidate.handle) return false;
            m_hDevice = candidate.handle.release();
            return true;
        });
    } catch (...) {
        // Out of memory in the platform layer: nothing leaves the library, and
        // the candidate under test, closed on the way out, is not kept.
        Uninitialize();
    }
    return IsInitialized();
}

std::int32_t CMorvikPinvale::Uninitialize()
{
    if (m_hDevice != nullptr) {
        // Closing frees the exchange lock if a value request still held it.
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

std::int32_t CMorvikPinvale::Write(unsigned char data)
{
    return Write(data, ALL_LINES);
}

std::int32_t CMorvikPinvale::Write(unsigned char data, unsigned char mask)
{
    if (m_hDevice == nullptr && Initialize(ANY_DEVICE_ID) == 0) return 0;
    ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
    if (!report) return 0;
    EncodeWrite(report.data(), report.size(), data, mask);
    return SendLocked(m_hDevice, report.data(), report.size()) ? 1 : 0;
}

std::int32_t CMorvikPinvale::SetDirection(unsigned char direction)
{
    if (m_hDevice == nullptr && Initialize(ANY_DEVICE_ID) == 0) return 0;
    ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
    if (!report) return 0;
    EncodeSetDirection(report.data(), report.size(), direction);
    return SendLocked(m_hDevice, report.data(), report.size()) ? 1 : 0;
}

unsigned char CMorvikPinvale::Read(unsigned char* success)
{
    unsigned char value = 0;
    bool transferred = false;
    if (m_hDevice != nullptr || Initialize(ANY_DEVICE_ID) != 0) {
        ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
        const ExchangeLock lock(m_hDevice);
        if (report && lock) {
            EncodeGetBuffer(report.data(), report.size());
            transferred = GetReply(m_hDevice, report.data(), report.size());
            if (transferred) value = report[LINE_BITS_OFFSET];
        }
    }
    if (success != nullptr) *success = transferred ? 1 : 0;
    return value;
}

// A value request's set keeps the lock until the get of the next ReadRAW (or
// any other call, or closing), so that the console's raw pair stays one
// exchange (ExchangeLock::KeepAfterSet).
std::int32_t CMorvikPinvale::WriteRAW(const unsigned char* report)
{
    if (m_hDevice == nullptr || report == nullptr) return 0;
    ExchangeLock lock(m_hDevice);
    if (!lock) return 0;
    const bool sent = hid::SetFeature(m_hDevice, report, static_cast<std::size_t>(m_nFeatureReportByteLength));
    lock.KeepAfterSet(report, sent);
    return sent ? 1 : 0;
}

std::int32_t CMorvikPinvale::ReadRAW(unsigned char* report)
{
    if (m_hDevice == nullptr || report == nullptr) return 0;
    const ExchangeLock lock(m_hDevice);
    if (!lock) return 0;
    return GetReply(m_hDevice, report, static_cast<std::size_t>(m_nFeatureReportByteLength)) ? 1 : 0;
}

std::int32_t CMorvikPinvale::GetDeviceID()
{
    if (m_hDevice == nullptr) return -1;
    const std::optional<std::uint8_t> id =
        search::ReadDeviceId(m_hDevice, static_cast<std::size_t>(m_nFeatureReportByteLength));
    return id ? static_cast<std::int32_t>(*id) : -1;
}
