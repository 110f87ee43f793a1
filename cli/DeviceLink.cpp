#include "DeviceLink.h"

#include <vector>

namespace pinvale::cli {
namespace {

std::vector<unsigned char> FreshReport(const CMorvikPinvale& device)
{
    return std::vector<unsigned char>(static_cast<std::size_t>(device.GetFeatureReportByteLength()), 0);
}

} // namespace

std::uint8_t DeviceLink::RequestValue(std::uint8_t command, const char* what)
{
    std::vector<unsigned char> report = FreshReport(m_device);
    report[COMMAND_OFFSET] = command;
    // The get must follow the set even when the set failed, so that no
    // stale value request is left pending in the device.
    const bool sent = m_device.WriteRAW(report.data()) != 0;
    const bool received = m_device.ReadRAW(report.data()) != 0;
    if (!sent || !received) throw DeviceError(std::string("Reading the ") + what + " from the device failed.");
    return report[VALUE_OFFSET];
}

void DeviceLink::SendCommand(std::uint8_t command, std::uint8_t operand, const char* what)
{
    std::vector<unsigned char> report = FreshReport(m_device);
    report[COMMAND_OFFSET] = command;
    report[OPERAND1_OFFSET] = operand;
    if (m_device.WriteRAW(report.data()) == 0) throw DeviceError(std::string("Sending the ") + what + " to the device failed.");
}

StateReply DeviceLink::ReadState()
{
    std::vector<unsigned char> report = FreshReport(m_device);
    if (m_device.ReadRAW(report.data()) == 0) throw DeviceError("Reading the line state from the device failed.");
    return DecodeStateReply(report.data());
}

} // namespace pinvale::cli
