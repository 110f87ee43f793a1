// pinvale raw: whole feature reports as the device sees them, for firmware
// work: one set, one get, or a set and then a get (a value request).
#include "Arguments.h"
#include "SafeText.h"
#include "Session.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace pinvale::cli {
namespace {

int HexDigit(char c)
{
    // Gives the value 0 to 15 of a hex digit of either case, or -1 for anything else.
    if (c >= '0' && c <= '9') return c - '0';
    // std::tolower needs an unsigned char value, and a plain char above 127 could be negative.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// "00 82", "00:82" or "0082": the bytes, padded with 00 to the report length.
std::vector<std::uint8_t> ParseReport(const std::string& text, std::size_t length)
{
    std::string digits;
    for (const char c : text) {
        // Spaces and colons only separate the digits; they are dropped before the digits are
        // paired.
        if (c == ' ' || c == ':') continue;
        if (HexDigit(c) < 0) throw UsageError("raw: " + QuotedArgument(text) + " is not hexadecimal: use digits 0-9 and a-f, such as '00 82'.");
        digits += c;
    }
    // Digits pair into bytes, so an odd count such as "082" is refused rather than guessing which
    // digit is missing.
    if (digits.empty() || digits.size() % 2 != 0)
        throw UsageError("raw: " + QuotedArgument(text) + " is not a whole number of bytes: give two digits per byte.");
    // More bytes than the report holds are refused. Fewer are padded, so "00 82" with a length of
    // 8 gives 00 82 00 00 00 00 00 00.
    if (digits.size() / 2 > length) {
        throw UsageError("raw: " + QuotedArgument(text) + " has " + std::to_string(digits.size() / 2) + " bytes; the device's report has " +
                         std::to_string(length) + ".");
    }
    std::vector<std::uint8_t> report(length, 0);
    for (std::size_t i = 0; i < digits.size() / 2; ++i)
        report[i] = static_cast<std::uint8_t>(HexDigit(digits[2 * i]) * 16 + HexDigit(digits[2 * i + 1]));
    return report;
}

std::string HexText(const std::vector<std::uint8_t>& report, const char* separator)
{
    std::string text;
    char byte[4];
    for (const std::uint8_t value : report) {
        // Each byte becomes two lower-case hex digits; the 4-byte buffer holds them and the
        // terminator.
        std::snprintf(byte, sizeof byte, "%02x", value);
        if (!text.empty()) text += separator;
        text += byte;
    }
    return text;
}

} // namespace

int RunRaw(Session& session, const CommandArgs& args)
{
    const std::string* setText = args.Value("--set");
    const bool get = args.Flag("--get");
    if (setText == nullptr && !get) throw UsageError("raw: give --set HEX, --get, or both.");
    DeviceLink& link = session.Open();
    // The length comes from the open handle and sizes both the parsed --set report and the --get
    // buffer, because SetReport and GetReport move whole reports.
    const std::size_t length = static_cast<std::size_t>(link.ReportLength());
    JsonObject json;
    json.AddString("command", "raw");
    std::string text;
    // With both flags the set goes first, so the get reads the device's answer to it.
    if (setText != nullptr) {
        const std::vector<std::uint8_t> report = ParseReport(*setText, length);
        if (!link.SetReport(report.data())) throw DeviceError("Sending the report failed: " + link.LastError() + ".");
        // The JSON value has no separators between bytes; the text line uses spaces.
        json.AddString("set", HexText(report, ""));
        text.append("set ").append(HexText(report, " "));
    }
    if (get) {
        std::vector<std::uint8_t> report(length, 0);
        if (!link.GetReport(report.data())) throw DeviceError("Getting a report failed: " + link.LastError() + ".");
        json.AddString("get", HexText(report, ""));
        if (!text.empty()) text += '\n';
        text.append("get ").append(HexText(report, " "));
    }
    session.Print(json, text);
    return EXIT_OK;
}

} // namespace pinvale::cli
