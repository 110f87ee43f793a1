/*
 * Wraps the open library handle held by DeviceLink, one library call per method. RequestValue,
 * WriteId and ReadState turn a failed call into a DeviceError through Fail, which adds the
 * library's detail for this handle. SetReport and GetReport return false instead. The line-port
 * methods used by the HVSP programmer return 1 or 0, and Read also sets *success, so their
 * failures stay values the caller checks.
 */
#include "DeviceLink.h"

namespace pinvale::cli {

void DeviceLink::Fail(const std::string& what) const
{
    // The caller names the step, and LastError() completes the sentence, as in "Writing the device
    // ID failed: " plus the detail and a full stop. Because Fail never returns, callers need no
    // code after the check.
    throw DeviceError(what + " failed: " + LastError() + ".");
}

std::uint8_t DeviceLink::RequestValue(std::uint8_t command, const char* what)
{
    // Any command other than CMD_READ_ID reads the version, so `command` only chooses between
    // these two calls; a negative result is the library's failure signal.
    const int value = command == CMD_READ_ID ? pinvale_read_id(m_device) : pinvale_read_version(m_device);
    if (value < 0) Fail(std::string("Reading the ") + what + " from the device");
    return static_cast<std::uint8_t>(value);
}

void DeviceLink::WriteId(std::uint8_t id)
{
    if (pinvale_write_id(m_device, id) != PINVALE_SUCCESS) Fail("Writing the device ID");
}

StateReply DeviceLink::ReadState()
{
    pinvale_state state{};
    if (pinvale_read_state(m_device, &state) != PINVALE_SUCCESS) Fail("Reading the line state from the device");
    StateReply reply;
    reply.modeCode = static_cast<std::uint8_t>(state.mode);
    reply.lineBits = static_cast<std::uint8_t>(state.lines);
    reply.adc0 = static_cast<std::uint16_t>(state.adc0);
    reply.adc2 = static_cast<std::uint16_t>(state.adc2);
    reply.adc3 = static_cast<std::uint16_t>(state.adc3);
    return reply;
}

bool DeviceLink::SetReport(const std::uint8_t* report)
{
    // Sends exactly ReportLength() bytes from `report`, so the caller's buffer must hold at least
    // that many; GetReport fills the same count.
    return pinvale_set_report(m_device, report, ReportLength()) == PINVALE_SUCCESS;
}

bool DeviceLink::GetReport(std::uint8_t* report)
{
    return pinvale_get_report(m_device, report, ReportLength()) == PINVALE_SUCCESS;
}

std::int32_t DeviceLink::Write(unsigned char data, unsigned char mask)
{
    // Gives 1 or 0 rather than throwing, leaving the decision to the HVSP port's caller;
    // SetDirection and SetReadMode follow the same rule.
    return pinvale_write(m_device, data, mask) == PINVALE_SUCCESS ? 1 : 0;
}

std::int32_t DeviceLink::SetDirection(unsigned char directions)
{
    return pinvale_set_direction(m_device, directions) == PINVALE_SUCCESS ? 1 : 0;
}

std::int32_t DeviceLink::SetReadMode(ReadMode mode)
{
    return pinvale_set_read_mode(m_device, static_cast<int>(mode)) == PINVALE_SUCCESS ? 1 : 0;
}

unsigned char DeviceLink::Read(unsigned char* success)
{
    pinvale_state state{};
    // Uses the same state request as ReadState but keeps only the line bits.
    const bool read = pinvale_read_state(m_device, &state) == PINVALE_SUCCESS;
    // `success` may be null when the caller wants no flag. A failure returns 0, so a 0 result
    // alone does not tell failure from all lines low.
    if (success != nullptr) *success = read ? 1 : 0;
    return read ? static_cast<unsigned char>(state.lines) : 0;
}

} // namespace pinvale::cli
