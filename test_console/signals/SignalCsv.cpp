#include "SignalCsv.h"

#include <array>

namespace pinvale::console {

namespace {

void AppendSample(std::string& csv, const SignalSample& sample)
{
    const StateReply& state = sample.state;
    const std::optional<ReadMode> mode = state.Mode();

    csv += std::to_string(sample.timeMs);
    csv += ',';
    csv += mode ? ShortModeName(*mode) : "unknown";
    // A level or value that the mode gives none of is an empty field.
    for (const LineInfo& line : LINES) {
        csv += ',';
        if (const std::optional<bool> level = state.LineLevel(line.mask)) csv += *level ? '1' : '0';
    }
    for (int channel = 0; channel < 3; ++channel) {
        csv += ',';
        if (const std::optional<std::uint16_t> value = state.ChannelValue(channel)) csv += std::to_string(*value);
    }
    csv += '\n';
}

} // namespace

std::string SamplesCsv(const SignalHistory& history)
{
    std::string csv = "time_ms,mode";
    for (const LineInfo& line : LINES) csv += std::string(",") + line.name;
    for (const char* name : ANALOG_NAMES) csv += std::string(",") + name;
    csv += '\n';
    // About 30 bytes a line: one allocation for a full ring.
    csv.reserve(csv.size() + history.Size() * 32);
    for (std::size_t i = 0; i < history.Size(); ++i) AppendSample(csv, history.At(i));
    return csv;
}

} // namespace pinvale::console
