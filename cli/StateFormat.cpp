#include "StateFormat.h"

#include "Arguments.h"

#include <array>
#include <optional>

namespace pinvale::cli {
namespace {

constexpr const char* NOT_AVAILABLE = "---";
constexpr std::array<const char*, 3> ANALOG_NAMES = {"ADC0", "ADC2", "ADC3"};

// Lines whose bits carry levels: all four when the mode code is unknown,
// since nothing then says which are analog.
std::uint8_t MeaningfulLines(const StateReply& state)
{
    const std::optional<ReadMode> mode = state.Mode();
    return mode ? DigitalLines(*mode) : ALL_LINES;
}

int AnalogCount(const StateReply& state)
{
    const std::optional<ReadMode> mode = state.Mode();
    return mode ? AnalogChannelCount(*mode) : 0;
}

std::array<std::uint16_t, 3> AnalogValues(const StateReply& state)
{
    return {state.adc0, state.adc2, state.adc3};
}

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
        if (MeaningfulLines(state) & line.mask) {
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
    const auto values = AnalogValues(state);
    for (int channel = 0; channel < 3; ++channel) {
        if (!text.empty()) text += ' ';
        text += std::string(ANALOG_NAMES[static_cast<std::size_t>(channel)]) + '=';
        text += channel < AnalogCount(state) ? std::to_string(values[static_cast<std::size_t>(channel)])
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
        if (MeaningfulLines(state) & line.mask) {
            lines.AddInteger(line.name, (state.lineBits & line.mask) ? 1 : 0);
        } else {
            lines.AddNull(line.name);
        }
    }
    json.AddObject("lines", lines);
    json.AddInteger("line_bits", state.lineBits & MeaningfulLines(state));
    JsonObject analog;
    const auto values = AnalogValues(state);
    for (int channel = 0; channel < 3; ++channel) {
        const char* name = ANALOG_NAMES[static_cast<std::size_t>(channel)];
        if (channel < AnalogCount(state)) {
            analog.AddInteger(name, values[static_cast<std::size_t>(channel)]);
        } else {
            analog.AddNull(name);
        }
    }
    json.AddObject("analog", analog);
}

bool SameMeaning(const StateReply& a, const StateReply& b)
{
    if (a.modeCode != b.modeCode) return false;
    const std::uint8_t lines = MeaningfulLines(a);
    if ((a.lineBits & lines) != (b.lineBits & lines)) return false;
    const auto valuesA = AnalogValues(a);
    const auto valuesB = AnalogValues(b);
    for (int channel = 0; channel < AnalogCount(a); ++channel) {
        if (valuesA[static_cast<std::size_t>(channel)] != valuesB[static_cast<std::size_t>(channel)]) return false;
    }
    return true;
}

} // namespace pinvale::cli
