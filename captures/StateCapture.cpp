/*
 * Turns state replies into one of three capture formats behind the StateCapture interface.
 * CsvCapture writes one row per reply. ChannelCapture hands the four line levels and the chosen
 * analog values to a VcdWriter or SrWriter, which it makes only at the first reply because that
 * reply decides the analog channels. MakeStateCapture picks the class by format, and
 * FormatOfFileName maps a file extension to a format.
 */
#include "StateCapture.h"

#include "SrWriter.h"
#include "StateCsv.h"
#include "VcdWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace pinvale::captures {
namespace {

constexpr int CHANNELS = static_cast<int>(std::size(ANALOG_NAMES));

std::array<std::optional<bool>, std::size(LINES)> Levels(const StateReply& state)
{
    std::array<std::optional<bool>, std::size(LINES)> levels;
    // A line with no level in this reply stays unknown, which the writers show as x or 0.
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = state.LineLevel(LINES[i].mask);
    return levels;
}

std::vector<std::string> LineNames()
{
    std::vector<std::string> names;
    for (const LineInfo& line : LINES) names.emplace_back(line.name);
    return names;
}

// The analog channels that a capture carries, chosen by its first sample.
class AnalogChannels {
public:
    explicit AnalogChannels(const StateReply& first)
    {
        for (int channel = 0; channel < CHANNELS; ++channel) {
            // Only channels that carry a value in the first reply are kept, in channel order, and
            // the set never changes afterwards.
            if (first.ChannelValue(channel)) m_channels.push_back(channel);
        }
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (int channel : m_channels) names.emplace_back(ANALOG_NAMES[static_cast<std::size_t>(channel)]);
        return names;
    }
    std::vector<std::optional<double>> Values(const StateReply& state) const
    {
        std::vector<std::optional<double>> values;
        for (int channel : m_channels) {
            const std::optional<std::uint16_t> value = state.ChannelValue(channel);
            // A kept channel without a value in a later reply becomes unknown rather than being
            // dropped, so the value count always matches the writer's channels.
            values.push_back(value ? std::optional<double>(*value) : std::nullopt);
        }
        return values;
    }

private:
    std::vector<int> m_channels;
};

class CsvCapture final : public StateCapture {
public:
    explicit CsvCapture(std::ostream& out) : m_out(out) { m_out << StateCsvHeader() << '\n'; }
    void Add(std::chrono::microseconds time, const StateReply& state) override
    {
        std::string row;
        // The time is floored to whole milliseconds, e.g. 1999 us becomes 1.
        AppendStateCsvRow(row, std::chrono::floor<std::chrono::milliseconds>(time).count(), state);
        m_out << row << '\n';
    }
    void Finish(std::chrono::microseconds) override { m_out.flush(); }

private:
    std::ostream& m_out;
};

// The writer is made at the first sample, when the analog channels are known.
template <typename Writer>
class ChannelCapture final : public StateCapture {
public:
    explicit ChannelCapture(std::ostream& out) : m_out(out) {}
    void Add(std::chrono::microseconds time, const StateReply& state) override
    {
        if (!m_writer) Start(AnalogChannels(state));
        m_writer->Sample(time, Levels(state), m_channels->Values(state));
    }
    void Finish(std::chrono::microseconds end) override
    {
        // If no reply was ever added, a default StateReply picks the channels, so the file still
        // gets its header and its closing part.
        if (!m_writer) Start(AnalogChannels(StateReply{}));
        m_writer->Finish(end);
        m_out.flush();
    }

private:
    void Start(AnalogChannels channels)
    {
        m_channels = std::move(channels);
        m_writer.emplace(m_out, LineNames(), m_channels->Names());
    }

    std::ostream& m_out;
    std::optional<AnalogChannels> m_channels;
    std::optional<Writer> m_writer;
};

} // namespace

std::optional<CaptureFormat> FormatOfFileName(std::string_view fileName)
{
    // The last dot decides, in any letter case: "run.tar.VCD" gives Vcd, while "trace." has an
    // empty extension and gives nothing.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(fileName.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "csv") return CaptureFormat::Csv;
    if (extension == "vcd") return CaptureFormat::Vcd;
    if (extension == "sr") return CaptureFormat::Sr;
    return std::nullopt;
}

std::unique_ptr<StateCapture> MakeStateCapture(CaptureFormat format, std::ostream& out)
{
    switch (format) {
    case CaptureFormat::Csv: return std::make_unique<CsvCapture>(out);
    case CaptureFormat::Vcd: return std::make_unique<ChannelCapture<VcdWriter>>(out);
    case CaptureFormat::Sr: return std::make_unique<ChannelCapture<SrWriter>>(out);
    }
    // Reached only by a value outside the three enumerators.
    return nullptr;
}

} // namespace pinvale::captures
