/*
 * Parses a text of device descriptions and attaches the described devices to a simulated bus.
 * ParseDeviceDescriptions splits the text on ';' into devices, ParseDevice splits each device on
 * ',' into parts, and ApplyPart finds each part's key in the KEYS table, whose apply function
 * checks the value and stores it in a default DeviceDescription. The first refused part ends
 * parsing, and its reason becomes the only result. AttachDescribed hands each description to the
 * bus with a callback that sets up the device's firmware, and the environment or demo text feeds
 * it.
 */
#include "DeviceDescription.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstddef>
#include <iterator>
#include <optional>

namespace pinvale::sim {

namespace {

std::string_view Trim(std::string_view text)
{
    // Only spaces and tabs are trimmed; an all-blank text gives an empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Example: "  ab " has first 2 and last 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A text in single quotes. Appended rather than "'" + string: GCC 12 at -O3
// warns falsely (-Wrestrict) on a literal in front of a temporary string.
std::string Quoted(std::string_view text)
{
    return std::string("'").append(text).append("'");
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    // There is always at least one part: "" gives one empty part, and "a,,b" or "a," keep their
    // empty parts, which the callers then refuse.
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A whole number written in decimal or in hexadecimal after 0x, nothing else.
std::optional<unsigned long> ParseNumber(std::string_view text)
{
    int base = 10;
    // A bare "0x" stays decimal, parses only "0" and fails the end check below; "0x1F" parses "1F"
    // in base 16 to 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Overflow, trailing characters and an empty text after the prefix all give nullopt.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <unsigned long Min, unsigned long Max, typename Field>
bool SetNumber(std::string_view text, Field& field)
{
    const auto value = ParseNumber(text);
    // The range is inclusive, and the field is left unchanged when the value is refused; the cast
    // cannot lose bits because each Max fits its field.
    if (!value || *value < Min || *value > Max) return false;
    field = static_cast<Field>(*value);
    return true;
}

// A key's position in KEYS is also its index in the per-device seen flags and its place in the
// list that KnownKeys builds.
struct KeyRule {
    std::string_view name;
    std::string_view accepts;  // what the error message says the key takes
    bool (*apply)(DeviceDescription& device, std::string_view value);
};

// hidraw moves at most 4096 bytes in one feature report.
const KeyRule KEYS[] = {
    {"id", "a number from 0 to 255",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 255>(v, d.config.id); }},
    {"version", "a number from 0 to 255",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 255>(v, d.config.version); }},
    {"length", "a number from 1 to 4096",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<1, 4096>(v, d.config.reportLength); }},
    {"lines", "a number from 0 to 15",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 15>(v, d.externalLevels); }},
    {"adc0", "a number from 0 to 65535",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 65535>(v, d.analog[0]); }},
    {"adc2", "a number from 0 to 65535",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 65535>(v, d.analog[1]); }},
    {"adc3", "a number from 0 to 65535",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 65535>(v, d.analog[2]); }},
    {"mode", "D4A0, D3A1, D2A2 or D1A3",
     [](DeviceDescription& d, std::string_view v) {
         // The mode is left unchanged when the name is not recognized.
         const std::optional<ReadMode> mode = ReadModeFromName(v);
         if (mode) d.mode = *mode;
         return mode.has_value();
     }},
    {"directions", "a number from 0 to 15",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 15>(v, d.directions); }},
    {"outputs", "a number from 0 to 15",
     [](DeviceDescription& d, std::string_view v) { return SetNumber<0, 15>(v, d.outputLevels); }},
    {"manufacturer", "any text",
     [](DeviceDescription& d, std::string_view v) {
         // Text keys accept any value, an empty one too, but it cannot hold ',' or ';'.
         d.config.manufacturer = std::string(v);
         return true;
     }},
    {"product", "any text",
     [](DeviceDescription& d, std::string_view v) {
         d.config.product = std::string(v);
         return true;
     }},
    {"serial", "any text",
     [](DeviceDescription& d, std::string_view v) {
         d.config.serial = std::string(v);
         return true;
     }},
    {"bus", "any text",
     [](DeviceDescription& d, std::string_view v) {
         d.config.busLocation = std::string(v);
         return true;
     }},
    {"chip", "attiny45",
     [](DeviceDescription& d, std::string_view v) {
         // The comparison is exact, so only the lowercase name is accepted.
         if (v != "attiny45") return false;
         d.chip = WiredChip::Attiny45;
         return true;
     }},
};

std::string KnownKeys()
{
    std::string names;
    for (const KeyRule& rule : KEYS) names += (names.empty() ? "" : ", ") + std::string(rule.name);
    return names;
}

// The reason one key=value part is refused, or nothing when it is taken.
std::optional<std::string> ApplyPart(std::string_view part, DeviceDescription& device, std::vector<bool>& seen)
{
    if (part.empty()) return "an empty part between commas";
    // Only the first '=' splits, so "product=a=b" gives the value "a=b".
    const auto equals = part.find('=');
    if (equals == std::string_view::npos) return Quoted(part) + " is not key=value";
    const std::string_view key = Trim(part.substr(0, equals));
    const auto rule = std::find_if(std::begin(KEYS), std::end(KEYS), [&](const KeyRule& r) { return r.name == key; });
    if (rule == std::end(KEYS)) return std::string("unknown key ").append(Quoted(key)) + " (keys: " + KnownKeys() + ")";
    const auto index = static_cast<std::size_t>(rule - std::begin(KEYS));
    // Seen flags are per device, so each device may give each key once.
    if (seen[index]) return Quoted(key) + " given twice";
    seen[index] = true;
    if (rule->apply(device, Trim(part.substr(equals + 1)))) return std::nullopt;
    // Example: "id=300" gives "'id=300': id takes a number from 0 to 255".
    return Quoted(part) + ": " + std::string(key) + " takes " + std::string(rule->accepts);
}

std::optional<std::string> ParseDevice(std::string_view text, DeviceDescription& device)
{
    // Fresh flags for each device, one for each KEYS row.
    std::vector<bool> seen(std::size(KEYS), false);
    for (std::string_view part : Split(text, ',')) {
        // Parsing stops at the first refused part; earlier keys stay stored, but the caller
        // discards every device on error.
        if (auto reason = ApplyPart(Trim(part), device, seen)) return reason;
    }
    return std::nullopt;
}

} // namespace

DescriptionResult ParseDeviceDescriptions(std::string_view text)
{
    DescriptionResult result;
    // A blank text describes no device and is no error, whereas a blank device between or after
    // ';' is an error.
    if (Trim(text).empty()) return result;
    const std::vector<std::string_view> devices = Split(text, ';');
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string_view device = Trim(devices[i]);
        // Devices are numbered from 1 in messages.
        const std::string name = "device " + std::to_string(i + 1);
        std::optional<std::string> reason;
        if (device.empty()) reason = "is empty";
        else reason = ParseDevice(device, result.devices.emplace_back());
        if (reason) {
            const std::string quoted = device.empty() ? " " : " (\"" + std::string(device) + "\"): ";
            // Example: "id=1;;id=2" gives "device 2 is empty"; a bad part gives, for instance,
            // "device 1 ("id=x"): 'id=x': id takes ...".
            return {{}, name + quoted + *reason};
        }
    }
    return result;
}

SimulatedDevice& AttachDescribed(SimulatedBus& bus, const DeviceDescription& description)
{
    // The callback captures the description by reference, so it must still exist whenever the bus
    // calls it.
    return bus.Attach(description.config, [&description](SimulatedDevice& device) {
        PinvaleFirmware& firmware = device.Firmware();
        firmware.SetExternalLevels(description.externalLevels);
        // The firmware receives the ReadMode's underlying value as its mode code.
        firmware.SetMode(static_cast<std::uint8_t>(description.mode));
        firmware.SetDirections(description.directions);
        firmware.SetOutputLevels(description.outputLevels);
        for (int channel = 0; channel < 3; ++channel) {
            // Description slots 0 to 2 go to firmware channels 0 to 2, that is ADC0, ADC2 and
            // ADC3.
            firmware.SetAnalog(channel, description.analog[static_cast<std::size_t>(channel)]);
        }
        if (description.chip == WiredChip::Attiny45) device.AttachAttiny45();
    });
}

void AttachEnvironmentDevices(SimulatedBus& bus)
{
    const char* text = std::getenv(DEVICES_VARIABLE);
    if (text == nullptr) return;
    const DescriptionResult described = ParseDeviceDescriptions(text);
    // A malformed text attaches nothing and leaves the bus with the reason, prefixed by the
    // variable's name; a set but blank variable attaches nothing without error.
    if (!described.Ok()) return bus.SetEnumerationFailure(std::string(DEVICES_VARIABLE) + ": " + described.error);
    for (const DeviceDescription& device : described.devices) AttachDescribed(bus, device);
}

void AttachDemoDevicesUnlessDescribed(SimulatedBus& bus)
{
    // Any set value, even an empty one, suppresses the demo devices.
    if (std::getenv(DEVICES_VARIABLE) != nullptr) return;
    for (const DeviceDescription& device : ParseDeviceDescriptions(DEMO_DEVICES).devices) AttachDescribed(bus, device);
}

} // namespace pinvale::sim
