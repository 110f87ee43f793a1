#include "SrWriter.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace pinvale::captures {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// float32 little-endian, the only analog sample format sigrok's loader reads.
void AppendFloat(std::vector<std::uint8_t>& bytes, float value)
{
    static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// `text` and then `number`. Built by appending: GCC 12 at -O3 warns, falsely
// (-Wrestrict), of "text" + std::to_string(number).
std::string Numbered(std::string text, std::size_t number)
{
    text += std::to_string(number);
    return text;
}

// "key=value\n" appended to `text`.
void AppendEntry(std::string& text, const std::string& key, const std::string& value)
{
    text += key;
    text += '=';
    text += value;
    text += '\n';
}

} // namespace

SrWriter::SrWriter(std::ostream& out, std::vector<std::string> probes, std::vector<std::string> analog,
                   std::size_t chunkSamples)
    : m_zip(out), m_probes(std::move(probes)), m_analog(std::move(analog)), m_chunkSamples(chunkSamples),
      m_heldAnalog(m_analog.size(), std::nanf("")), m_analogBytes(m_analog.size())
{
    if (m_probes.size() > 8) throw std::logic_error("SrWriter: one byte holds at most 8 probes");
    if (m_chunkSamples == 0) throw std::logic_error("SrWriter: a chunk needs at least one sample");
    // "version" first: sigrok recognises a session file by it.
    m_zip.Add("version", Bytes("2"));
}

void SrWriter::Sample(std::chrono::microseconds time, std::span<const std::optional<bool>> levels,
                      std::span<const std::optional<double>> analog)
{
    if (levels.size() != m_probes.size() || analog.size() != m_analog.size()) {
        throw std::logic_error("SrWriter::Sample: the values do not match the channels");
    }
    if (!m_origin) m_origin = time;
    const std::int64_t slot = std::chrono::floor<std::chrono::milliseconds>(time - *m_origin).count();
    HoldUntil(slot);
    m_heldLogic = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].value_or(false)) m_heldLogic |= static_cast<std::uint8_t>(1u << i);
    }
    for (std::size_t i = 0; i < analog.size(); ++i) {
        m_heldAnalog[i] = analog[i] ? static_cast<float>(*analog[i]) : std::nanf("");
    }
}

// Writes the held values into every slot before `slot`: a sample at or
// before the held one's slot replaces it.
void SrWriter::HoldUntil(std::int64_t slot)
{
    for (; m_heldSlot < slot; ++m_heldSlot) {
        m_logic.push_back(m_heldLogic);
        for (std::size_t i = 0; i < m_analog.size(); ++i) AppendFloat(m_analogBytes[i], m_heldAnalog[i]);
        ++m_written;
        if (m_logic.size() == m_chunkSamples) FlushChunk();
    }
}

void SrWriter::FlushChunk()
{
    if (m_logic.empty()) return;
    const auto chunk = static_cast<std::size_t>(++m_chunk);
    m_zip.Add(Numbered("logic-1-", chunk), m_logic);
    // An analog channel's index counts on from the last probe's.
    for (std::size_t i = 0; i < m_analog.size(); ++i) {
        m_zip.Add(Numbered(Numbered("analog-1-", m_probes.size() + i + 1) + "-", chunk), m_analogBytes[i]);
        m_analogBytes[i].clear();
    }
    m_logic.clear();
}

std::string SrWriter::Metadata() const
{
    std::string text = "[device 1]\n";
    AppendEntry(text, "capturefile", "logic-1");
    AppendEntry(text, "total probes", std::to_string(m_probes.size()));
    AppendEntry(text, "samplerate", std::to_string(SR_SAMPLES_PER_SECOND) + " Hz");
    AppendEntry(text, "total analog", std::to_string(m_analog.size()));
    for (std::size_t i = 0; i < m_probes.size(); ++i) AppendEntry(text, Numbered("probe", i + 1), m_probes[i]);
    for (std::size_t i = 0; i < m_analog.size(); ++i) {
        AppendEntry(text, Numbered("analog", m_probes.size() + i + 1), m_analog[i]);
    }
    AppendEntry(text, "unitsize", "1");
    return text;
}

void SrWriter::Finish(std::chrono::microseconds end)
{
    // A capture that never got a sample has no data members at all.
    if (m_origin) {
        const std::int64_t endSlot = std::chrono::floor<std::chrono::milliseconds>(end - *m_origin).count();
        HoldUntil(std::max(endSlot, m_heldSlot + 1));
        FlushChunk();
    }
    m_zip.Add("metadata", Bytes(Metadata()));
    m_zip.Close();
}

} // namespace pinvale::captures
