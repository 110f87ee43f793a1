/*
 * Turns state samples into CSV: the header and each row walk the same LINES and ANALOG_NAMES
 * tables in the same order, so every row's fields match the header's columns.
 */
#include "StateCsv.h"

#include <optional>

namespace pinvale {

std::string ModeLabel(const StateReply& state)
{
    const std::optional<ReadMode> mode = state.Mode();
    return mode ? ShortModeName(*mode) : "unknown";
}

std::string StateCsvHeader()
{
    std::string header = "time_ms,mode";
    for (const LineInfo& line : LINES) header += std::string(",") + line.name;
    for (const char* name : ANALOG_NAMES) header += std::string(",") + name;
    return header;
}

void AppendStateCsvRow(std::string& csv, long long timeMs, const StateReply& state)
{
    csv += std::to_string(timeMs);
    csv += ',';
    csv += ModeLabel(state);
    for (const LineInfo& line : LINES) {
        csv += ',';
        // The comma is written even when the mode gives no level, so the columns after it keep
        // their place.
        if (const std::optional<bool> level = state.LineLevel(line.mask)) csv += *level ? '1' : '0';
    }
    for (int channel = 0; channel < static_cast<int>(std::size(ANALOG_NAMES)); ++channel) {
        csv += ',';
        if (const std::optional<std::uint16_t> value = state.ChannelValue(channel)) csv += std::to_string(*value);
    }
}

} // namespace pinvale
