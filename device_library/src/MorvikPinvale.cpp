// Commands and transfers of CMorvikPinvale. The device search is in DeviceSearch.cpp.
#include "MorvikPinvale.h"

#include "HidPlatform.h"
#include "PinvaleProtocol.h"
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

CMorvikPinvale::CMorvikPinvale() : m_hDevice(nullptr), m_nFeatureReportByteLength(0) {}

CMorvikPinvale::~CMorvikPinvale()
{
    Uninitialize();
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
    return hid::SetFeature(m_hDevice, report.data(), report.size()) ? 1 : 0;
}

std::int32_t CMorvikPinvale::SetDirection(unsigned char direction)
{
    if (m_hDevice == nullptr && Initialize(ANY_DEVICE_ID) == 0) return 0;
    ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
    if (!report) return 0;
    EncodeSetDirection(report.data(), report.size(), direction);
    return hid::SetFeature(m_hDevice, report.data(), report.size()) ? 1 : 0;
}

unsigned char CMorvikPinvale::Read(unsigned char* success)
{
    unsigned char value = 0;
    bool transferred = false;
    if (m_hDevice != nullptr || Initialize(ANY_DEVICE_ID) != 0) {
        ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
        if (report) {
            EncodeGetBuffer(report.data(), report.size());
            transferred = hid::GetFeature(m_hDevice, report.data(), report.size());
            if (transferred) value = report[LINE_BITS_OFFSET];
        }
    }
    if (success != nullptr) *success = transferred ? 1 : 0;
    return value;
}

std::int32_t CMorvikPinvale::WriteRAW(const unsigned char* report)
{
    if (m_hDevice == nullptr || report == nullptr) return 0;
    return hid::SetFeature(m_hDevice, report, static_cast<std::size_t>(m_nFeatureReportByteLength))
               ? 1
               : 0;
}

std::int32_t CMorvikPinvale::ReadRAW(unsigned char* report)
{
    if (m_hDevice == nullptr || report == nullptr) return 0;
    return hid::GetFeature(m_hDevice, report, static_cast<std::size_t>(m_nFeatureReportByteLength))
               ? 1
               : 0;
}

std::int32_t CMorvikPinvale::GetDeviceID()
{
    if (m_hDevice == nullptr) return -1;
    ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
    if (!report) return -1;
    const std::size_t length = report.size();
    const std::optional<std::uint8_t> id = RequestValue(
        report.data(), length, CMD_READ_ID,
        [this, length](const std::uint8_t* bytes) { return hid::SetFeature(m_hDevice, bytes, length); },
        [this, length](std::uint8_t* bytes) { return hid::GetFeature(m_hDevice, bytes, length); });
    return id ? static_cast<std::int32_t>(*id) : -1;
}
