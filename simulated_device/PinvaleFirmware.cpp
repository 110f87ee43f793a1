/*
 * Simulates the device firmware's handling of feature reports. OnSetReport changes outputs,
 * directions, ID or mode, or queues a value request; the next OnGetReport answers that request
 * once, and otherwise sends a state reply built from line levels and analog values. An attached
 * LinePeer hears of every direction or output change and of every state read, and the lines it
 * drives override the external levels on input lines.
 */
#include "PinvaleFirmware.h"

#include "PinvaleProtocol.h"

#include <algorithm>

namespace pinvale::sim {

PinvaleFirmware::PinvaleFirmware()
    : m_mode(CMD_MODE_D4A0), m_directions(0), m_outputLevels(0), m_externalLevels(0), m_id(0),
      m_version(1), m_analog{0, 0, 0}, m_peer(nullptr)
{
}

void PinvaleFirmware::AttachPeer(LinePeer* peer)
{
    m_peer = peer;
    NotifyPeer();
}

void PinvaleFirmware::NotifyPeer()
{
    // Levels are masked to the output lines, so the peer sees only what the device actually
    // drives.
    if (m_peer != nullptr) m_peer->OnDeviceLines(m_directions, m_outputLevels & m_directions);
}

void PinvaleFirmware::OnSetReport(std::span<const std::uint8_t> payload)
{
    if (payload.empty()) return;
    auto operand = [&](std::size_t index) -> std::uint8_t {
        // A missing operand byte reads as 0.
        return index < payload.size() ? payload[index] : 0;
    };
    const std::uint8_t command = payload[0];
    switch (command) {
    case CMD_WRITE_DATA: {
        const std::uint8_t mask = operand(2) & ALL_LINES;
        // Only masked lines change. Example: old levels 0x0C, operand 0x05 and mask 0x03 give 0x0C
        // | 0x01 = 0x0D.
        m_outputLevels = static_cast<std::uint8_t>((m_outputLevels & ~mask) | (operand(1) & mask));
        NotifyPeer();
        break;
    }
    case CMD_WRITE_ID: m_id = operand(1); break;
    case CMD_SET_DIRECTION:
        m_directions = operand(1) & ALL_LINES;
        NotifyPeer();
        break;
    case CMD_MODE_D4A0:
    case CMD_MODE_D3A1:
    case CMD_MODE_D2A2:
    case CMD_MODE_D1A3: m_mode = command; break;
    // The value is only queued; it is sent and cleared by the next OnGetReport.
    case CMD_READ_VERSION: m_pendingValue = m_version; break;
    case CMD_READ_ID: m_pendingValue = m_id; break;
    default: break; // codes the host never sends are ignored
    }
}

std::uint8_t PinvaleFirmware::LineLevels() const
{
    std::uint8_t inputs = m_externalLevels;
    if (m_peer != nullptr) {
        const std::uint8_t peerLines = m_peer->DrivenLines();
        // On lines the peer drives, its levels replace the external levels.
        inputs = static_cast<std::uint8_t>((inputs & ~peerLines) | (m_peer->DrivenLevels() & peerLines));
    }
    // Example: directions 0x01, outputs 0x01 and inputs 0x06 give 0x01 | 0x06 = 0x07.
    return static_cast<std::uint8_t>(((m_outputLevels & m_directions) | (inputs & ~m_directions)) & ALL_LINES);
}

// The payload is the host's report less its report-ID byte: the reply is
// encoded as the host sees it, then copied without byte 0.
void PinvaleFirmware::CopyReply(const HostReport& report, std::span<std::uint8_t> payload)
{
    // At most WIRE_REPORT_SIZE bytes are copied; a shorter payload gets a truncated reply.
    std::copy_n(report.begin() + 1, std::min(payload.size(), WIRE_REPORT_SIZE), payload.begin());
}

void PinvaleFirmware::FillStateReply(std::span<std::uint8_t> payload)
{
    // The peer is told first so that its busy state can change before the lines are sampled.
    if (m_peer != nullptr) m_peer->OnStateRead();
    StateReply reply;
    reply.modeCode = m_mode;
    // A line in analog use reads 0, as on the chip, whose digital input
    // buffer is off while the pin feeds the ADC.
    reply.lineBits = LineLevels();
    const std::optional<ReadMode> mode = ReadModeFromCode(m_mode);
    if (mode) reply.lineBits &= DigitalLines(*mode);
    // An unknown mode code leaves the line bits unmasked and fills no analog value.
    const int channels = mode ? AnalogChannelCount(*mode) : 0;
    std::uint16_t* values[] = {&reply.adc0, &reply.adc2, &reply.adc3};
    for (int channel = 0; channel < channels; ++channel) {
        *values[channel] = m_analog[static_cast<std::size_t>(channel)];
    }
    HostReport report{};
    EncodeStateReply(report.data(), report.size(), reply);
    CopyReply(report, payload);
}

void PinvaleFirmware::OnGetReport(std::span<std::uint8_t> payload)
{
    // Zeroing first keeps bytes past the reply at 0.
    std::fill(payload.begin(), payload.end(), std::uint8_t{0});
    if (m_pendingValue) {
        HostReport report{};
        EncodeValueReply(report.data(), report.size(), m_mode, *m_pendingValue);
        CopyReply(report, payload);
        m_pendingValue.reset();
        return;
    }
    FillStateReply(payload);
}

} // namespace pinvale::sim
