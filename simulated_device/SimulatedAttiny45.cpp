#include "SimulatedAttiny45.h"

#include "HvspFrames.h"

namespace pinvale::sim {
namespace {

using hvsp::SCI_LINE;
using hvsp::SDI_LINE;
using hvsp::SDO_LINE;
using hvsp::SII_LINE;

constexpr int FRAME_BITS = 11;

// Load commands (SDI byte of an instruction with SII 0x4C).
constexpr std::uint8_t COMMAND_CHIP_ERASE = 0x80;
constexpr std::uint8_t COMMAND_WRITE_FUSE = 0x40;
constexpr std::uint8_t COMMAND_WRITE_LOCK = 0x20;
constexpr std::uint8_t COMMAND_READ_SIGNATURE = 0x08;
constexpr std::uint8_t COMMAND_READ_FUSE_LOCK = 0x04;

// SII codes.
constexpr std::uint8_t SII_LOAD_COMMAND = 0x4C;
constexpr std::uint8_t SII_LOAD_ADDRESS_LOW = 0x0C;
constexpr std::uint8_t SII_LOAD_ADDRESS_HIGH = 0x1C;
constexpr std::uint8_t SII_LOAD_DATA_LOW = 0x2C;
constexpr std::uint8_t SII_LOAD_DATA_HIGH = 0x3C;
constexpr std::uint8_t SII_WRITE_LOW_START = 0x64;
constexpr std::uint8_t SII_WRITE_LOW_END = 0x6C;
constexpr std::uint8_t SII_WRITE_HIGH_START = 0x74;
constexpr std::uint8_t SII_WRITE_HIGH_END = 0x7C;
constexpr std::uint8_t SII_WRITE_EXTENDED_START = 0x66;
constexpr std::uint8_t SII_WRITE_EXTENDED_END = 0x6E;
// Read selects: the selected byte comes out on SDO during the next frame.
constexpr std::uint8_t SII_READ_LOW = 0x68;         // fuse low, signature byte
constexpr std::uint8_t SII_READ_HIGH = 0x7A;        // fuse high
constexpr std::uint8_t SII_READ_EXTENDED = 0x6A;    // fuse extended
constexpr std::uint8_t SII_READ_LOCK = 0x78;        // lock bits, calibration byte
constexpr std::uint8_t SII_READ_HIGH_END = 0x7E;    // last instruction of a fuse high read

constexpr std::uint8_t LB1 = 0x01;

} // namespace

SimulatedAttiny45::SimulatedAttiny45(Attiny45Config config) : m_config(config) {}

void SimulatedAttiny45::OnDeviceLines(std::uint8_t outputs, std::uint8_t levels)
{
    // A line the device does not drive reads low at the chip.
    const std::uint8_t driven = static_cast<std::uint8_t>(outputs & levels);
    const bool sciHigh = (driven & SCI_LINE) != 0;
    if (sciHigh && !m_sciHigh) OnRisingEdge((driven & SDI_LINE) != 0, (driven & SII_LINE) != 0);
    m_sciHigh = sciHigh;
}

void SimulatedAttiny45::OnRisingEdge(bool sdi, bool sii)
{
    // A byte selected by the previous instruction goes out on SDO during this
    // frame, one bit after each data edge, with the programmer's alignment.
    const int edge = m_bitCount;
    if (edge == 0) {
        m_output = m_nextOutput;
        m_nextOutput.reset();
    }
    const int bit = hvsp::SdoBitAfterRisingEdge(edge);
    if (m_output && bit >= 0) m_outputLevel = ((*m_output >> bit) & 1) != 0;

    m_sdiShift = static_cast<std::uint16_t>((m_sdiShift << 1) | (sdi ? 1 : 0));
    m_siiShift = static_cast<std::uint16_t>((m_siiShift << 1) | (sii ? 1 : 0));
    if (++m_bitCount < FRAME_BITS) return;

    // Frame complete: 0, eight bits MSB first, 0, 0 on both lines.
    m_bitCount = 0;
    m_output.reset();
    const std::uint16_t framing = 0b100'0000'0011;
    const bool wellFormed = ((m_sdiShift | m_siiShift) & framing) == 0;
    const auto sdiByte = static_cast<std::uint8_t>(m_sdiShift >> 2);
    const auto siiByte = static_cast<std::uint8_t>(m_siiShift >> 2);
    m_sdiShift = 0;
    m_siiShift = 0;
    if (wellFormed) {
        Execute(sdiByte, siiByte);
    } else {
        ++m_malformedFrames;
    }
}

void SimulatedAttiny45::Execute(std::uint8_t sdi, std::uint8_t sii)
{
    m_frames.push_back({sdi, sii});
    if (m_busy) {
        ++m_framesWhileBusy;
        return;
    }
    switch (sii) {
    case SII_LOAD_COMMAND:
        m_command = sdi;
        m_pendingAction = Action::None;
        break;
    case SII_LOAD_ADDRESS_LOW: m_addressLow = sdi; break;
    case SII_LOAD_DATA_LOW: m_dataLow = sdi; break;
    case SII_LOAD_ADDRESS_HIGH:
    case SII_LOAD_DATA_HIGH: break;  // no memory here needs a high byte
    case SII_WRITE_LOW_START: m_pendingAction = Action::WriteLow; break;
    case SII_WRITE_HIGH_START: m_pendingAction = Action::WriteHigh; break;
    case SII_WRITE_EXTENDED_START: m_pendingAction = Action::WriteExtended; break;
    case SII_WRITE_LOW_END: FinishAction(Action::WriteLow); break;
    case SII_WRITE_HIGH_END: FinishAction(Action::WriteHigh); break;
    case SII_WRITE_EXTENDED_END: FinishAction(Action::WriteExtended); break;
    case SII_READ_LOW:
    case SII_READ_HIGH:
    case SII_READ_EXTENDED:
    case SII_READ_LOCK: LatchOutput(sii); break;
    case SII_READ_HIGH_END: break;
    default: ++m_unknownInstructions; break;
    }
}

// The last instruction of a write sequence: carries out the write that the
// instruction before it started, if it matches.
void SimulatedAttiny45::FinishAction(Action action)
{
    if (m_pendingAction != action) return;
    m_pendingAction = Action::None;
    switch (m_command) {
    case COMMAND_WRITE_FUSE: WriteFuse(action); break;
    case COMMAND_WRITE_LOCK:
        // Lock bits can only be programmed (to 0); chip erase clears them.
        if (action == Action::WriteLow) m_config.lockBits &= static_cast<std::uint8_t>(m_dataLow | 0xFC);
        StartBusy();
        break;
    case COMMAND_CHIP_ERASE:
        if (action == Action::WriteLow) m_config.lockBits = 0xFF;
        StartBusy();
        break;
    default: break;
    }
}

void SimulatedAttiny45::WriteFuse(Action action)
{
    StartBusy();
    if ((m_config.lockBits & LB1) == 0) {  // LB1 programmed: the fuses are locked
        ++m_blockedFuseWrites;
        return;
    }
    ++m_fuseWrites;
    switch (action) {
    case Action::WriteLow: m_config.fuseLow = m_dataLow; break;
    case Action::WriteHigh: m_config.fuseHigh = m_dataLow; break;
    case Action::WriteExtended: m_config.fuseExtended = static_cast<std::uint8_t>(m_dataLow | 0xFE); break;
    case Action::None: break;
    }
}

void SimulatedAttiny45::LatchOutput(std::uint8_t sii)
{
    if (m_command == COMMAND_READ_FUSE_LOCK) {
        switch (sii) {
        case SII_READ_LOW: m_nextOutput = m_config.fuseLow; break;
        case SII_READ_HIGH: m_nextOutput = m_config.fuseHigh; break;
        case SII_READ_EXTENDED: m_nextOutput = m_config.fuseExtended; break;
        case SII_READ_LOCK: m_nextOutput = m_config.lockBits; break;
        default: break;
        }
    } else if (m_command == COMMAND_READ_SIGNATURE) {
        if (sii == SII_READ_LOW) {
            m_nextOutput = m_addressLow < m_config.signature.size() ? m_config.signature[m_addressLow] : 0xFF;
        } else if (sii == SII_READ_LOCK) {
            m_nextOutput = m_config.calibration;
        }
    }
}

void SimulatedAttiny45::StartBusy()
{
    m_busy = m_config.neverRaiseSdo || m_config.busyStateReads > 0;
    m_busyReadsLeft = m_config.busyStateReads;
}

void SimulatedAttiny45::OnStateRead()
{
    if (!m_busy || m_config.neverRaiseSdo) return;
    if (m_busyReadsLeft == 0) {
        m_busy = false;
    } else {
        --m_busyReadsLeft;
    }
}

std::uint8_t SimulatedAttiny45::DrivenLines() const
{
    return SDO_LINE;
}

// SDO: low while a write is in progress, the current data bit while a byte
// is shifted out, otherwise high (ready).
std::uint8_t SimulatedAttiny45::DrivenLevels() const
{
    if (m_busy) return 0;
    if (m_output) return m_outputLevel ? SDO_LINE : 0;
    return SDO_LINE;
}

} // namespace pinvale::sim
