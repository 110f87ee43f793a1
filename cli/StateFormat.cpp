/*
 * Formats a state reply for output: LinesText and AnalogText build space-separated name=value
 * lines, AddState writes the same values as JSON members with null where a value is absent, and
 * WatchSampleJson puts a watch sample's command and time before them. SameMeaning compares exactly
 * what these show (mode code, line levels, channel values), so differences outside them never
 * count as a change.
 */
#include "StateFormat.h"

#include "Arguments.h"
#include "StateCsv.h"

#include <array>
#include <optional>

namespace pinvale::cli {

std::string LinesText(const StateReply& state)
{
    std::string text;
    // The space goes before every name but the first, so the line has no trailing space.
    for (const LineInfo& line : LINES) {
        if (!text.empty()) text += ' ';
        const std::optional<bool> level = state.LineLevel(line.mask);
        // An empty level means the line carries no meaning in this mode, so it shows
        // NO_VALUE_TEXT.
        text += std::string(line.name) + '=' + (level ? (*level ? "1" : "0") : NO_VALUE_TEXT);
    }
    return text;
}

std::string AnalogText(const StateReply& state)
{
    std::string text;
    for (int channel = 0; channel < 3; ++channel) {
        if (!text.empty()) text += ' ';
        const std::optional<std::uint16_t> value = state.ChannelValue(channel);
        text += std::string(ANALOG_NAMES[static_cast<std::size_t>(channel)]) + '=';
        text += value ? std::to_string(*value) : NO_VALUE_TEXT;
    }
    return text;
}

void AddState(JsonObject& json, const StateReply& state)
{
    json.AddString("mode", ModeLabel(state));
    json.AddInteger("mode_code", state.modeCode);
    JsonObject lines;
    for (const LineInfo& line : LINES) {
        if (const std::optional<bool> level = state.LineLevel(line.mask)) {
            lines.AddInteger(line.name, *level ? 1 : 0);
        } else {
            lines.AddNull(line.name);
        }
    }
    json.AddObject("lines", lines);
    // Masking with MeaningfulLines makes bits of lines the mode does not use read as 0.
    json.AddInteger("line_bits", state.lineBits & state.MeaningfulLines());
    JsonObject analog;
    for (int channel = 0; channel < 3; ++channel) {
        const char* name = ANALOG_NAMES[static_cast<std::size_t>(channel)];
        if (const std::optional<std::uint16_t> value = state.ChannelValue(channel)) {
            analog.AddInteger(name, *value);
        } else {
            analog.AddNull(name);
        }
    }
    json.AddObject("analog", analog);
}

JsonObject WatchSampleJson(long long timeMs, const StateReply& state)
{
    JsonObject json;
    json.AddString("command", "watch").AddInteger("time_ms", timeMs);
    AddState(json, state);
    return json;
}

bool SameMeaning(const StateReply& a, const StateReply& b)
{
    if (a.modeCode != b.modeCode) return false;
    for (const LineInfo& line : LINES) {
        // Optionals compare equal when both are empty, so a line absent in both replies is no
        // change.
        if (a.LineLevel(line.mask) != b.LineLevel(line.mask)) return false;
    }
    for (int channel = 0; channel < 3; ++channel) {
        if (a.ChannelValue(channel) != b.ChannelValue(channel)) return false;
    }
    return true;
}

} // namespace pinvale::cli
