// A simulated ATtiny45 in high-voltage serial programming mode, wired to a
// Pinvale device's lines: PB0 -> SDI, PB3 -> SII, PB4 -> SCI, PB5 <- SDO.
// It takes SDI and SII on each rising edge of SCI into 11-bit frames and
// carries out the chip's HVSP instructions for the fuse bytes, lock bits,
// signature and calibration byte, and chip erase. A byte read comes out on SDO
// with the alignment the programmer expects (hvsp::SdoBitAfterRisingEdge).
#pragma once

#include "PinvaleFirmware.h"
#include "SimulatorExport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pinvale::sim {

struct PINVALE_SIM_API Attiny45Config {
    // A "bricked" chip by default: external clock, reset pin disabled.
    std::uint8_t fuseLow = 0x00;
    std::uint8_t fuseHigh = 0x5F;
    std::uint8_t fuseExtended = 0xFF;
    std::uint8_t lockBits = 0xFF;  // bit 0 LB1, bit 1 LB2; 0 = programmed
    std::array<std::uint8_t, 3> signature{0x1E, 0x92, 0x06};
    std::uint8_t calibration = 0x8A;
    // State reads that still see SDO low after a write or chip erase starts;
    // 0 means SDO is high at the first read.
    int busyStateReads = 3;
    // SDO stays low for ever once a write starts.
    bool neverRaiseSdo = false;
};

struct HvspFrameBits {
    std::uint8_t sdi;
    std::uint8_t sii;
};

class PINVALE_SIM_API SimulatedAttiny45 final : public LinePeer {
public:
    explicit SimulatedAttiny45(Attiny45Config config = {});

    // LinePeer: the chip watches SDI, SII and SCI and drives SDO.
    void OnDeviceLines(std::uint8_t outputs, std::uint8_t levels) override;
    void OnStateRead() override;
    std::uint8_t DrivenLines() const override;
    std::uint8_t DrivenLevels() const override;

    std::uint8_t FuseLow() const { return m_config.fuseLow; }
    std::uint8_t FuseHigh() const { return m_config.fuseHigh; }
    std::uint8_t FuseExtended() const { return m_config.fuseExtended; }
    std::uint8_t LockBits() const { return m_config.lockBits; }
    const std::array<std::uint8_t, 3>& Signature() const { return m_config.signature; }
    bool Busy() const { return m_busy; }

    void SetFuses(std::uint8_t low, std::uint8_t high) { m_config.fuseLow = low; m_config.fuseHigh = high; }
    void SetLockBits(std::uint8_t lockBits) { m_config.lockBits = lockBits; }
    void SetSignature(const std::array<std::uint8_t, 3>& signature) { m_config.signature = signature; }
    void SetBusyStateReads(int reads) { m_config.busyStateReads = reads; }
    void SetNeverRaiseSdo(bool never) { m_config.neverRaiseSdo = never; }

    // Well-formed frames received, in order (also those ignored while busy).
    const std::vector<HvspFrameBits>& Frames() const { return m_frames; }
    // Frames whose leading or trailing bits were not 0; they are ignored.
    std::size_t MalformedFrames() const { return m_malformedFrames; }
    // Frames that arrived while a write was in progress; they are ignored.
    std::size_t FramesWhileBusy() const { return m_framesWhileBusy; }
    // Frames with an SII code this model does not know; they are ignored.
    std::size_t UnknownInstructions() const { return m_unknownInstructions; }
    // Fuse writes that took effect, and those that LB1 blocked.
    std::size_t FuseWrites() const { return m_fuseWrites; }
    std::size_t BlockedFuseWrites() const { return m_blockedFuseWrites; }

private:
    enum class Action { None, WriteLow, WriteHigh, WriteExtended };

    void OnRisingEdge(bool sdi, bool sii);
    void Execute(std::uint8_t sdi, std::uint8_t sii);
    void FinishAction(Action action);
    void LatchOutput(std::uint8_t sii);
    void StartBusy();
    void WriteFuse(Action action);

    Attiny45Config m_config;
    bool m_sciHigh = false;
    int m_bitCount = 0;
    std::uint16_t m_sdiShift = 0;
    std::uint16_t m_siiShift = 0;

    std::uint8_t m_command = 0;
    std::uint8_t m_addressLow = 0;
    std::uint8_t m_dataLow = 0;
    Action m_pendingAction = Action::None;
    // Byte to shift out on SDO during the next frame, and the byte being
    // shifted out during the current one.
    std::optional<std::uint8_t> m_nextOutput;
    std::optional<std::uint8_t> m_output;
    bool m_outputLevel = true;

    bool m_busy = false;
    int m_busyReadsLeft = 0;

    std::vector<HvspFrameBits> m_frames;
    std::size_t m_malformedFrames = 0;
    std::size_t m_framesWhileBusy = 0;
    std::size_t m_unknownInstructions = 0;
    std::size_t m_fuseWrites = 0;
    std::size_t m_blockedFuseWrites = 0;
};

} // namespace pinvale::sim
