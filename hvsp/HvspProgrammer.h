// A small HVSP programmer for an ATtiny25/45/85 over the four lines of a
// Pinvale device: the fuse writes with their SDO waits, and the reads that a
// verify step needs. It moves the lines through an abstract port, so it runs
// against any device object (see HvspDevicePort.h) or a test double.
#pragma once

#include "HvspFrames.h"

#include <cstdint>
#include <optional>
#include <span>

namespace pinvale::hvsp {

// One state read: the line bits (PB5 = bit 3) and whether the read succeeded.
struct LineState {
    std::uint8_t lineBits = 0;
    bool ok = false;
};

// The device operations the programmer uses; each returns whether its
// transfer succeeded.
class LinePort {
public:
    virtual ~LinePort() = default;
    virtual bool Write(std::uint8_t data, std::uint8_t mask) = 0;
    virtual bool SetDirection(std::uint8_t directions) = 0;
    virtual bool SetReadMode(ReadMode mode) = 0;
    virtual LineState ReadLines() = 0;
};

enum class Status {
    Ok,
    TransferFailed,  // a write, direction or state read failed
    SdoTimedOut,     // SDO never read high within the wait's reads
    NotConfirmed,    // the wiring prompt was not answered
};
// A short English sentence for a status.
const char* StatusText(Status status);

// What a sequence of writes and waits does after a failure.
enum class OnFailure {
    // Stop there and report it.
    Stop,
    // Make every remaining call anyway, as the console does: a failed state
    // read counts as SDO low, a wait that runs out is followed by the next
    // step. The first failure is still reported.
    CarryOn,
};

class Programmer {
public:
    explicit Programmer(LinePort& port, int sdoWaitReads = SDO_WAIT_READS, OnFailure onFailure = OnFailure::Stop);

    // Selects the mode in which every line is digital: in the others PB5 is
    // an analog input, whose level bit never shows SDO.
    Status MakeLinesDigital();
    // Write 0 under 0x0F, then all four lines outputs: the device holds every
    // line low while the user wires the target and switches the supplies on.
    Status HoldLinesLow();
    // PB5 an input, leaving SDO to the target; the other lines stay low outputs.
    Status ReleaseSdo();
    // Every line an input: the device drives nothing.
    Status ReleaseAllLines();

    // The 23 writes of one instruction.
    Status SendInstruction(Instruction instruction);
    // State reads until SDO (PB5) reads high, at most the wait's limit.
    Status WaitForSdoHigh();
    // State reads made by the latest wait.
    int LastWaitReads() const { return m_lastWaitReads; }

    // Write Fuse Low Bits / Write Fuse High Bits, each followed by an SDO wait.
    Status WriteFuseLow(std::uint8_t fuseLow);
    Status WriteFuseHigh(std::uint8_t fuseHigh);

    // Reads; nothing when a transfer failed.
    std::optional<std::uint8_t> ReadFuseLow();
    std::optional<std::uint8_t> ReadFuseHigh();
    std::optional<std::uint8_t> ReadFuseExtended();
    std::optional<std::uint8_t> ReadLockBits();
    std::optional<std::uint8_t> ReadSignatureByte(std::uint8_t index);
    std::optional<Signature> ReadSignature();

private:
    // Whether a sequence goes on after `status`.
    bool GoesOn(Status status) const { return status == Status::Ok || m_onFailure == OnFailure::CarryOn; }
    Status SendAll(std::span<const Instruction> instructions);
    // Sends the instructions; the byte comes out on SDO during the last one.
    std::optional<std::uint8_t> ReadByte(std::span<const Instruction> instructions);
    std::optional<std::uint8_t> ShiftInWhileSending(Instruction last);

    LinePort& m_port;
    int m_sdoWaitReads;
    OnFailure m_onFailure;
    int m_lastWaitReads = 0;
};

} // namespace pinvale::hvsp
