// Commands and transfers of CMorvikPinvale. The device search is in DeviceSearch.cpp.
#include "MorvikPinvale.h"

#include "HidPlatform.h"
#include "PinvaleProtocol.h"
#include "ReportBuffer.h"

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
    report[REPORT_ID_OFFSET] = REPORT_ID;
    report[COMMAND_OFFSET] = CMD_WRITE_DATA;
    report[OPERAND1_OFFSET] = data;
    report[OPERAND2_OFFSET] = mask;
    return hid::SetFeature(m_hDevice, report.data(), report.size()) ? 1 : 0;
}

std::int32_t CMorvikPinvale::SetDirection(unsigned char direction)
{
    if (m_hDevice == nullptr && Initialize(ANY_DEVICE_ID) == 0) return 0;
    ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
    if (!report) return 0;
    report[REPORT_ID_OFFSET] = REPORT_ID;
    report[COMMAND_OFFSET] = CMD_SET_DIRECTION;
    report[OPERAND1_OFFSET] = direction;
    return hid::SetFeature(m_hDevice, report.data(), report.size()) ? 1 : 0;
}

unsigned char CMorvikPinvale::Read(unsigned char* success)
{
    unsigned char value = 0;
    bool transferred = false;
    if (m_hDevice != nullptr || Initialize(ANY_DEVICE_ID) != 0) {
        ReportBuffer report(static_cast<std::size_t>(m_nFeatureReportByteLength));
        if (report) {
            report[REPORT_ID_OFFSET] = REPORT_ID;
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
    report[REPORT_ID_OFFSET] = REPORT_ID;
    report[COMMAND_OFFSET] = CMD_READ_ID;
    // The get follows even when the set failed: the two always travel together.
    const bool sent = hid::SetFeature(m_hDevice, report.data(), report.size());
    const bool received = hid::GetFeature(m_hDevice, report.data(), report.size());
    return sent && received ? static_cast<std::int32_t>(report[VALUE_OFFSET]) : -1;
}
