#include "StateFormat.h"

#include "Arguments.h"

#include <array>
#include <optional>

namespace pinvale::cli {
namespace {

constexpr const char* NOT_AVAILABLE = "---";

} // namespace

std::string ModeText(const StateReply& state)
{
    const std::optional<ReadMode> mode = state.Mode();
    return mode ? ReadModeName(*mode) : "unknown";
}

std::string LinesText(const StateReply& state)
{
    std::string text;
    for (const LineInfo& line : LINES) {
        if (!text.empty()) text += ' ';
        text += std::string(line.name) + '=';
        if (state.MeaningfulLines() & line.mask) {
            text += (state.lineBits & line.mask) ? '1' : '0';
        } else {
            text += NOT_AVAILABLE;
        }
    }
    return text;
}

std::string AnalogText(const StateReply& state)
{
    std::string text;
    const auto values = state.Analog();
    for (int channel = 0; channel < 3; ++channel) {
        if (!text.empty()) text += ' ';
        text += std::string(ANALOG_NAMES[static_cast<std::size_t>(channel)]) + '=';
        text += channel < state.AnalogCount() ? std::to_string(values[static_cast<std::size_t>(channel)])
                                             : NOT_AVAILABLE;
    }
    return text;
}

void AddState(JsonObject& json, const StateReply& state)
{
    json.AddString("mode", ModeText(state));
    json.AddInteger("mode_code", state.modeCode);
    JsonObject lines;
    for (const LineInfo& line : LINES) {
        if (state.MeaningfulLines() & line.mask) {
            lines.AddInteger(line.name, (state.lineBits & line.mask) ? 1 : 0);
        } else {
            lines.AddNull(line.name);
        }
    }
    json.AddObject("lines", lines);
    json.AddInteger("line_bits", state.lineBits & state.MeaningfulLines());
    JsonObject analog;
    const auto values = state.Analog();
    for (int channel = 0; channel < 3; ++channel) {
        const char* name = ANALOG_NAMES[static_cast<std::size_t>(channel)];
        if (channel < state.AnalogCount()) {
            analog.AddInteger(name, values[static_cast<std::size_t>(channel)]);
        } else {
            analog.AddNull(name);
        }
    }
    json.AddObject("analog", analog);
}

std::string CsvHeader()
{
    std::string header = "time_ms,mode";
    for (const LineInfo& line : LINES) header += std::string(",") + line.name;
    for (const char* name : ANALOG_NAMES) header += std::string(",") + name;
    return header;
}

std::string CsvLine(long long timeMs, const StateReply& state)
{
    std::string line = std::to_string(timeMs) + "," + ModeText(state);
    for (const LineInfo& info : LINES) {
        line += ',';
        if (state.MeaningfulLines() & info.mask) line += (state.lineBits & info.mask) ? '1' : '0';
    }
    const auto values = state.Analog();
    for (int channel = 0; channel < 3; ++channel) {
        line += ',';
        if (channel < state.AnalogCount()) line += std::to_string(values[static_cast<std::size_t>(channel)]);
    }
    return line;
}

bool SameMeaning(const StateReply& a, const StateReply& b)
{
    if (a.modeCode != b.modeCode) return false;
    const std::uint8_t lines = a.MeaningfulLines();
    if ((a.lineBits & lines) != (b.lineBits & lines)) return false;
    const auto valuesA = a.Analog();
    const auto valuesB = b.Analog();
    for (int channel = 0; channel < a.AnalogCount(); ++channel) {
        if (valuesA[static_cast<std::size_t>(channel)] != valuesB[static_cast<std::size_t>(channel)]) return false;
    }
    return true;
}

} // namespace pinvale::cli
