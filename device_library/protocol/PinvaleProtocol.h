// Feature-report conversation with the Pinvale device: report layout, command
// codes, read modes, line bits, the encoder of every report and the decoder of
// the state reply. Shared by the library, the console, the command-line tool
// and the simulated device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pinvale {

// Byte positions within a feature report. Byte 0 is the report ID, always 0:
// the device declares no numbered reports.
inline constexpr std::size_t REPORT_ID_OFFSET = 0;
inline constexpr std::size_t COMMAND_OFFSET = 1;
inline constexpr std::size_t OPERAND1_OFFSET = 2;
inline constexpr std::size_t OPERAND2_OFFSET = 3;
inline constexpr std::uint8_t REPORT_ID = 0;

// State reply fields.
inline constexpr std::size_t MODE_OFFSET = 1;
inline constexpr std::size_t LINE_BITS_OFFSET = 2;
inline constexpr std::size_t ADC0_OFFSET = 3;
inline constexpr std::size_t ADC2_OFFSET = 5;
inline constexpr std::size_t ADC3_OFFSET = 7;
// Value reply: the requested byte.
inline constexpr std::size_t VALUE_OFFSET = 2;

// Every layout uses bytes 0 to 8; a device with a shorter report is not used.
inline constexpr std::size_t MIN_REPORT_LENGTH = 9;

// Command codes (byte 1 of a set report).
inline constexpr std::uint8_t CMD_WRITE_DATA = 0x00;
inline constexpr std::uint8_t CMD_WRITE_ID = 0x01;
inline constexpr std::uint8_t CMD_SET_DIRECTION = 0x02;
inline constexpr std::uint8_t CMD_MODE_D4A0 = 0x40;
inline constexpr std::uint8_t CMD_MODE_D3A1 = 0x41;
inline constexpr std::uint8_t CMD_MODE_D2A2 = 0x42;
inline constexpr std::uint8_t CMD_MODE_D1A3 = 0x43;
inline constexpr std::uint8_t CMD_READ_VERSION = 0x81;
inline constexpr std::uint8_t CMD_READ_ID = 0x82;

// Line bits: the same order serves directions (1 = output), data and levels
// (1 = high) and masks (1 = change this line).
inline constexpr std::uint8_t LINE_PB5 = 0x08;
inline constexpr std::uint8_t LINE_PB4 = 0x04;
inline constexpr std::uint8_t LINE_PB3 = 0x02;
inline constexpr std::uint8_t LINE_PB0 = 0x01;
inline constexpr std::uint8_t ALL_LINES = 0x0F;

struct LineInfo {
    std::uint8_t mask;
    const char* name;
};
// The four lines in the order the console shows them, PB5 first.
inline constexpr LineInfo LINES[4] = {
    {LINE_PB5, "PB5"}, {LINE_PB4, "PB4"}, {LINE_PB3, "PB3"}, {LINE_PB0, "PB0"}};

// Read modes, named by the code of the command that selects them.
enum class ReadMode : std::uint8_t {
    D4A0 = CMD_MODE_D4A0,
    D3A1 = CMD_MODE_D3A1,
    D2A2 = CMD_MODE_D2A2,
    D1A3 = CMD_MODE_D1A3,
};

// A known mode code, or nothing for any other byte.
constexpr std::optional<ReadMode> ReadModeFromCode(std::uint8_t code)
{
    if (code >= CMD_MODE_D4A0 && code <= CMD_MODE_D1A3) return static_cast<ReadMode>(code);
    return std::nullopt;
}

// Number of analog channels in use (ADC0, then ADC2, then ADC3).
constexpr int AnalogChannelCount(ReadMode mode)
{
    return static_cast<int>(mode) - CMD_MODE_D4A0;
}

// The mode's short name: digital lines, then analog channels, "D4A0" to "D1A3",
// as the command names spell it (CMD_MODE_D4A0).
constexpr const char* ShortModeName(ReadMode mode)
{
    constexpr const char* names[4] = {"D4A0", "D3A1", "D2A2", "D1A3"};
    return names[AnalogChannelCount(mode)];
}

// The mode with this short name, in any letter case ("d2a2" too), or nothing.
constexpr std::optional<ReadMode> ReadModeFromName(std::string_view name)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::uint8_t code = CMD_MODE_D4A0; code <= CMD_MODE_D1A3; ++code) {
        const std::string_view candidate = ShortModeName(static_cast<ReadMode>(code));
        bool same = name.size() == candidate.size();
        for (std::size_t i = 0; same && i < name.size(); ++i) same = upper(name[i]) == candidate[i];
        if (same) return static_cast<ReadMode>(code);
    }
    return std::nullopt;
}

// The analog channels in the order of the state reply's values.
inline constexpr const char* ANALOG_NAMES[3] = {"ADC0", "ADC2", "ADC3"};

// Lines that carry meaningful digital levels in a mode: the analog channels
// take PB5, then PB4, then PB3; PB0 is always digital.
constexpr std::uint8_t DigitalLines(ReadMode mode)
{
    constexpr std::uint8_t analogLines[4] = {0, LINE_PB5, LINE_PB5 | LINE_PB4,
                                             LINE_PB5 | LINE_PB4 | LINE_PB3};
    return static_cast<std::uint8_t>(ALL_LINES & ~analogLines[AnalogChannelCount(mode)]);
}

constexpr std::uint16_t ReadLittleEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

constexpr void WriteLittleEndian16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// A state reply taken apart. `modeCode` is byte 1 as received; `lineBits`
// keeps only the four line bits.
struct StateReply {
    std::uint8_t modeCode = 0;
    std::uint8_t lineBits = 0;
    std::uint16_t adc0 = 0;
    std::uint16_t adc2 = 0;
    std::uint16_t adc3 = 0;

    std::optional<ReadMode> Mode() const { return ReadModeFromCode(modeCode); }

    // Lines whose bits carry levels: all four when the mode code is unknown,
    // since nothing then says which lines are analog.
    std::uint8_t MeaningfulLines() const
    {
        const std::optional<ReadMode> mode = Mode();
        return mode ? DigitalLines(*mode) : ALL_LINES;
    }
    // Analog inputs in use (ADC0, then ADC2, then ADC3); none for an unknown mode code.
    int AnalogCount() const
    {
        const std::optional<ReadMode> mode = Mode();
        return mode ? AnalogChannelCount(*mode) : 0;
    }
    // The three analog values in channel order, ADC0 first.
    std::array<std::uint16_t, 3> Analog() const { return {adc0, adc2, adc3}; }

    // The level of one line (LINE_PB5 .. LINE_PB0), true for high; nothing
    // for a line that the mode uses as an analog input.
    std::optional<bool> LineLevel(std::uint8_t line) const
    {
        if ((MeaningfulLines() & line) == 0) return std::nullopt;
        return (lineBits & line) != 0;
    }
    // The value of channel 0 (ADC0), 1 (ADC2) or 2 (ADC3); nothing for a
    // channel that the mode does not use, and for an unknown mode code.
    std::optional<std::uint16_t> ChannelValue(int channel) const
    {
        if (channel < 0 || channel >= AnalogCount()) return std::nullopt;
        return Analog()[static_cast<std::size_t>(channel)];
    }
};

// What a front end shows in place of a level or value that the reply has none of.
inline constexpr char NO_VALUE_TEXT[] = "---";

// Decodes bytes 0 to 8 of a state reply; `report` must hold at least
// MIN_REPORT_LENGTH bytes.
constexpr StateReply DecodeStateReply(const std::uint8_t* report)
{
    StateReply reply;
    reply.modeCode = report[MODE_OFFSET];
    reply.lineBits = static_cast<std::uint8_t>(report[LINE_BITS_OFFSET] & ALL_LINES);
    reply.adc0 = ReadLittleEndian16(report + ADC0_OFFSET);
    reply.adc2 = ReadLittleEndian16(report + ADC2_OFFSET);
    reply.adc3 = ReadLittleEndian16(report + ADC3_OFFSET);
    return reply;
}

// The device's side: a state reply with the fields of `reply` (analog values
// as given; the device clears those of channels not in analog use), every
// other byte of the `length`-byte report cleared. `reply.lineBits` keeps only
// the four line bits.
constexpr void EncodeStateReply(std::uint8_t* report, std::size_t length, const StateReply& reply)
{
    for (std::size_t i = 0; i < length; ++i) report[i] = 0;
    report[REPORT_ID_OFFSET] = REPORT_ID;
    report[MODE_OFFSET] = reply.modeCode;
    report[LINE_BITS_OFFSET] = static_cast<std::uint8_t>(reply.lineBits & ALL_LINES);
    WriteLittleEndian16(report + ADC0_OFFSET, reply.adc0);
    WriteLittleEndian16(report + ADC2_OFFSET, reply.adc2);
    WriteLittleEndian16(report + ADC3_OFFSET, reply.adc3);
}

// The device's answer to a value request: the mode in byte 1, the value in
// byte 2, every other byte cleared.
constexpr void EncodeValueReply(std::uint8_t* report, std::size_t length, std::uint8_t modeCode, std::uint8_t value)
{
    for (std::size_t i = 0; i < length; ++i) report[i] = 0;
    report[REPORT_ID_OFFSET] = REPORT_ID;
    report[MODE_OFFSET] = modeCode;
    report[VALUE_OFFSET] = value;
}

// --- Encoders ------------------------------------------------------------------
// Each one fills a whole report of `length` bytes (at least MIN_REPORT_LENGTH):
// report ID 0 in byte 0, then the command and its operands, every other byte 0.

constexpr void EncodeCommand(std::uint8_t* report, std::size_t length, std::uint8_t command,
                             std::uint8_t operand1 = 0, std::uint8_t operand2 = 0)
{
    for (std::size_t i = 0; i < length; ++i) report[i] = 0;
    report[REPORT_ID_OFFSET] = REPORT_ID;
    report[COMMAND_OFFSET] = command;
    report[OPERAND1_OFFSET] = operand1;
    report[OPERAND2_OFFSET] = operand2;
}

// Drives the lines in `mask` to the levels in `data`; the others keep theirs.
constexpr void EncodeWrite(std::uint8_t* report, std::size_t length, std::uint8_t data, std::uint8_t mask)
{
    EncodeCommand(report, length, CMD_WRITE_DATA, data, mask);
}

constexpr void EncodeSetDirection(std::uint8_t* report, std::size_t length, std::uint8_t directions)
{
    EncodeCommand(report, length, CMD_SET_DIRECTION, directions);
}

constexpr void EncodeReadMode(std::uint8_t* report, std::size_t length, ReadMode mode)
{
    EncodeCommand(report, length, static_cast<std::uint8_t>(mode));
}

constexpr void EncodeWriteId(std::uint8_t* report, std::size_t length, std::uint8_t id)
{
    EncodeCommand(report, length, CMD_WRITE_ID, id);
}

// Whether a set report's command arms a value reply for the next get.
constexpr bool IsValueRequest(std::uint8_t command)
{
    return command == CMD_READ_VERSION || command == CMD_READ_ID;
}

// The set half of a value request: CMD_READ_VERSION or CMD_READ_ID.
constexpr void EncodeValueRequest(std::uint8_t* report, std::size_t length, std::uint8_t command)
{
    EncodeCommand(report, length, command);
}

// The buffer of a get: report ID 0 in byte 0, the rest cleared.
constexpr void EncodeGetBuffer(std::uint8_t* report, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) report[i] = 0;
    report[REPORT_ID_OFFSET] = REPORT_ID;
}

// A value request: the set with the command, then a get into the same buffer,
// whose byte 2 is the value. The get follows even when the set failed, so
// that no request is left pending in the device. `set` and `get` take the
// report pointer and return true when the whole report moved. Nothing when
// either transfer failed: a reply is only trusted when both succeeded.
template <typename Set, typename Get>
std::optional<std::uint8_t> RequestValue(std::uint8_t* report, std::size_t length, std::uint8_t command,
                                         Set&& set, Get&& get)
{
    EncodeValueRequest(report, length, command);
    const bool sent = set(report);
    const bool received = get(report);
    if (!sent || !received) return std::nullopt;
    return report[VALUE_OFFSET];
}

} // namespace pinvale
