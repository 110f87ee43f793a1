/*
 * Wraps a real line port so that each successful Write and ReadLines updates four held levels and
 * samples all of them into a value change dump at the clock's time; HvspTraceFile ends that dump
 * and closes its file, at most once.
 */
#include "HvspTrace.h"

#include "HvspFrames.h"

#include <vector>

namespace pinvale::captures {
namespace {

std::chrono::microseconds SteadyMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::vector<std::string> TraceWires()
{
    std::vector<std::string> names;
    for (const LineInfo& line : LINES) names.emplace_back(line.name);
    return names;
}

} // namespace

HvspTracePort::HvspTracePort(hvsp::LinePort& port, std::ostream& out, Clock clock)
    : m_port(port), m_clock(clock ? std::move(clock) : Clock(SteadyMicroseconds)), m_vcd(out, TraceWires(), {})
{
}

void HvspTracePort::Record()
{
    m_vcd.Sample(m_clock(), m_levels, {});
}

// A failed write set nothing, so it leaves the trace as it was.
bool HvspTracePort::Write(std::uint8_t data, std::uint8_t mask)
{
    if (!m_port.Write(data, mask)) return false;
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        // Only lines inside the mask take their bit from data; the others keep their held level.
        if (mask & LINES[i].mask) m_levels[i] = (data & LINES[i].mask) != 0;
    }
    Record();
    return true;
}

hvsp::LineState HvspTracePort::ReadLines()
{
    const hvsp::LineState state = m_port.ReadLines();
    if (!state.ok) return state;
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        // A read updates only the SDO level; the other lines keep what the last write set.
        if (LINES[i].mask == hvsp::SDO_LINE) m_levels[i] = (state.lineBits & hvsp::SDO_LINE) != 0;
    }
    Record();
    return state;
}

void HvspTracePort::Finish()
{
    m_vcd.Finish(m_clock());
}

// m_file is declared before m_port, so its stream exists when the trace port's constructor writes
// the header onto it.
HvspTraceFile::HvspTraceFile(const std::string& path, hvsp::LinePort& port) : m_file(path), m_port(port, m_file.Stream())
{
}

HvspTraceFile::~HvspTraceFile()
{
    if (m_finished) return;
    try {
        Finish();
    } catch (const std::exception&) {
        // The error that ended the programming is the one reported.
    }
}

void HvspTraceFile::Finish()
{
    // Set first, so that a throw from either step below is not repeated by the destructor.
    m_finished = true;
    m_port.Finish();
    m_file.Close();
}

} // namespace pinvale::captures
