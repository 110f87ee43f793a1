/*
 * Writes a value change dump incrementally. The constructor emits the header with one identifier
 * per variable. Each Sample writes, under a single time stamp, only the values that differ from
 * the last ones written, and Finish writes one last stamp. Stamps count microseconds from the
 * first stamped time and only ever increase.
 */
#include "VcdWriter.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace pinvale::captures {
namespace {

// Identifier of variable `index`: printable characters from '!' on, two of
// them past the 94 one-character codes.
std::string Code(std::size_t index)
{
    constexpr std::size_t COUNT = 94;
    // Wires take codes 0 to n-1 and reals follow; e.g. index 0 is "!" and index 94 is "!!".
    std::string code(1, static_cast<char>('!' + index % COUNT));
    if (index >= COUNT) code += static_cast<char>('!' + index / COUNT - 1);
    return code;
}

std::string RealText(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value)) return "nan";
    char text[32];
    // %.17g gives enough significant digits for a double to read back as the same value.
    std::snprintf(text, sizeof text, "%.17g", *value);
    return text;
}

// Changed values are written; `first` writes every one.
template <typename Value>
bool Changed(const std::optional<Value>& old, const std::optional<Value>& now, bool first)
{
    return first || old != now;
}

} // namespace

VcdWriter::VcdWriter(std::ostream& out, std::vector<std::string> wires, std::vector<std::string> reals)
    : m_out(out), m_wires(wires.size()), m_reals(reals.size())
{
    m_out << "$timescale 1 us $end\n$scope module pinvale $end\n";
    for (std::size_t i = 0; i < wires.size(); ++i) m_out << "$var wire 1 " << Code(i) << ' ' << wires[i] << " $end\n";
    for (std::size_t i = 0; i < reals.size(); ++i) {
        m_out << "$var real 64 " << Code(wires.size() + i) << ' ' << reals[i] << " $end\n";
    }
    m_out << "$upscope $end\n$enddefinitions $end\n";
}

void VcdWriter::Stamp(std::chrono::microseconds time)
{
    if (!m_origin) m_origin = time;
    // The first time becomes #0 because m_lastStamp starts at -1. Later, a time at or before the
    // last stamp is moved past it, e.g. a last stamp of 500 and a time of 480 give #501.
    const std::int64_t stamp = std::max<std::int64_t>((time - *m_origin).count(), m_lastStamp + 1);
    m_out << '#' << stamp << '\n';
    m_lastStamp = stamp;
}

void VcdWriter::Sample(std::chrono::microseconds time, std::span<const std::optional<bool>> wires,
                       std::span<const std::optional<double>> reals)
{
    if (wires.size() != m_wires.size() || reals.size() != m_reals.size()) {
        throw std::logic_error("VcdWriter::Sample: the values do not match the variables");
    }
    const bool first = !Started();
    std::string changes;
    for (std::size_t i = 0; i < wires.size(); ++i) {
        if (!Changed(m_wires[i], wires[i], first)) continue;
        changes += (wires[i] ? (*wires[i] ? '1' : '0') : 'x') + Code(i) + '\n';
        m_wires[i] = wires[i];
    }
    for (std::size_t i = 0; i < reals.size(); ++i) {
        if (!Changed(m_reals[i], reals[i], first)) continue;
        changes += 'r' + RealText(reals[i]) + ' ' + Code(wires.size() + i) + '\n';
        m_reals[i] = reals[i];
    }
    // When nothing changed, no stamp is written at all.
    if (changes.empty()) return;
    Stamp(time);
    m_out << changes;
}

void VcdWriter::Finish(std::chrono::microseconds end)
{
    if (!m_origin) m_origin = end;
    Stamp(end);
}

} // namespace pinvale::captures
