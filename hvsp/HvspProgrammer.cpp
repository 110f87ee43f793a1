/*
 * Runs HVSP programming over a LinePort. The setup steps set the read mode, the levels and the
 * directions; fuse writes send instruction frames and then poll SDO; reads send every instruction
 * but the last, then sample SDO after each data-carrying rising edge of the last frame. Status
 * sequences combine results with FirstFailure and ask GoesOn after each step, so under Stop they
 * end at the first failure and under CarryOn they make every call yet report the earliest failure.
 * Reads return nothing on any failure, whatever OnFailure is.
 */
#include "HvspProgrammer.h"

#include <array>

namespace pinvale::hvsp {
namespace {

constexpr bool IsRisingEdge(LineWrite write)
{
    // This must match SCI_RISE from the frame builder exactly; ClockLow writes have mask ALL_LINES
    // and so never count as edges.
    return write.mask == SCI_LINE && write.data == SCI_LINE;
}

constexpr Status Transferred(bool ok)
{
    return ok ? Status::Ok : Status::TransferFailed;
}

// The first failure of a sequence is the one reported.
constexpr Status FirstFailure(Status earlier, Status later)
{
    // For example, FirstFailure(TransferFailed, SdoTimedOut) is TransferFailed.
    return earlier != Status::Ok ? earlier : later;
}

} // namespace

const char* StatusText(Status status)
{
    switch (status) {
    case Status::Ok: return "done";
    case Status::TransferFailed: return "a transfer to the device failed";
    case Status::SdoTimedOut: return "the target did not raise SDO to signal that the write was done";
    case Status::NotConfirmed: return "the wiring was not confirmed";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "unknown status";
}

Programmer::Programmer(LinePort& port, int sdoWaitReads, OnFailure onFailure)
    : m_port(port), m_sdoWaitReads(sdoWaitReads), m_onFailure(onFailure)
{
}

Status Programmer::MakeLinesDigital()
{
    return Transferred(m_port.SetReadMode(PROGRAMMING_MODE));
}

Status Programmer::HoldLinesLow()
{
    // Levels first, so each line drives low from the moment it becomes an output.
    const Status levels = Transferred(m_port.Write(0x00, ALL_LINES));
    // Under Stop, a failed level write skips the direction change, so the lines do not become
    // outputs; under CarryOn the direction change still runs.
    if (!GoesOn(levels)) return levels;
    return FirstFailure(levels, Transferred(m_port.SetDirection(DIRECTIONS_WIRING)));
}

Status Programmer::ReleaseSdo()
{
    return Transferred(m_port.SetDirection(DIRECTIONS_PROGRAMMING));
}

Status Programmer::ReleaseAllLines()
{
    return Transferred(m_port.SetDirection(0x00));
}

Status Programmer::SendInstruction(Instruction instruction)
{
    Status status = Status::Ok;
    for (const LineWrite& write : BuildFrame(instruction)) {
        // Under CarryOn all 23 writes are made even after a failure, and status keeps the first
        // one.
        status = FirstFailure(status, Transferred(m_port.Write(write.data, write.mask)));
        if (!GoesOn(status)) break;
    }
    return status;
}

Status Programmer::SendAll(std::span<const Instruction> instructions)
{
    Status status = Status::Ok;
    for (const Instruction& instruction : instructions) {
        status = FirstFailure(status, SendInstruction(instruction));
        if (!GoesOn(status)) break;
    }
    return status;
}

Status Programmer::WaitForSdoHigh()
{
    Status failure = Status::Ok;
    // Reset at every wait, so LastWaitReads counts only the latest wait; failed reads are counted
    // too.
    m_lastWaitReads = 0;
    // With a limit of 0 or less, no read is made and the result is SdoTimedOut.
    while (m_lastWaitReads < m_sdoWaitReads) {
        const LineState state = m_port.ReadLines();
        ++m_lastWaitReads;
        if (!state.ok) {
            failure = FirstFailure(failure, Status::TransferFailed);
            if (!GoesOn(failure)) return failure;
            continue;  // carrying on, a failed read counts as SDO low
        }
        // SDO high ends the wait with `failure`, which stays TransferFailed if an earlier read
        // failed under CarryOn.
        if ((state.lineBits & SDO_LINE) != 0) return failure;
    }
    return FirstFailure(failure, Status::SdoTimedOut);
}

Status Programmer::WriteFuseLow(std::uint8_t fuseLow)
{
    const Status status = SendAll(WriteFuseLowInstructions(fuseLow));
    // Under Stop, a failed send skips the SDO wait entirely.
    return GoesOn(status) ? FirstFailure(status, WaitForSdoHigh()) : status;
}

Status Programmer::WriteFuseHigh(std::uint8_t fuseHigh)
{
    const Status status = SendAll(WriteFuseHighInstructions(fuseHigh));
    return GoesOn(status) ? FirstFailure(status, WaitForSdoHigh()) : status;
}

// Sends the frame of the last read instruction and reads SDO once after each
// rising edge that carries a data bit (SdoBitAfterRisingEdge).
std::optional<std::uint8_t> Programmer::ShiftInWhileSending(Instruction last)
{
    std::uint8_t byte = 0;
    int edge = 0;
    for (const LineWrite& write : BuildFrame(last)) {
        // Any failed write or read ends the read with nothing, without looking at OnFailure.
        if (!m_port.Write(write.data, write.mask)) return std::nullopt;
        if (!IsRisingEdge(write)) continue;
        // Only rising edges are counted. A frame has 11 of them: edges 0 to 7 give bits 7 to 0,
        // and edges 8 to 10 give -1 and are skipped. SDO high after edge 0, for example, sets
        // 0x80.
        const int bit = SdoBitAfterRisingEdge(edge++);
        if (bit < 0) continue;
        const LineState state = m_port.ReadLines();
        if (!state.ok) return std::nullopt;
        if ((state.lineBits & SDO_LINE) != 0) byte = static_cast<std::uint8_t>(byte | (1u << bit));
    }
    return byte;
}

std::optional<std::uint8_t> Programmer::ReadByte(std::span<const Instruction> instructions)
{
    if (instructions.empty()) return std::nullopt;
    // For a three-instruction read, the first two are sent whole and the third goes through
    // ShiftInWhileSending. Any failure among the first ones gives nothing, even when CarryOn let
    // SendAll finish sending.
    if (SendAll(instructions.first(instructions.size() - 1)) != Status::Ok) return std::nullopt;
    return ShiftInWhileSending(instructions.back());
}

std::optional<std::uint8_t> Programmer::ReadFuseLow()
{
    return ReadByte(ReadFuseLowInstructions());
}

std::optional<std::uint8_t> Programmer::ReadFuseHigh()
{
    return ReadByte(ReadFuseHighInstructions());
}

std::optional<std::uint8_t> Programmer::ReadFuseExtended()
{
    return ReadByte(ReadFuseExtendedInstructions());
}

std::optional<std::uint8_t> Programmer::ReadLockBits()
{
    return ReadByte(ReadLockBitsInstructions());
}

std::optional<std::uint8_t> Programmer::ReadSignatureByte(std::uint8_t index)
{
    return ReadByte(ReadSignatureInstructions(index));
}

std::optional<Signature> Programmer::ReadSignature()
{
    Signature signature{};
    // Three separate reads, one per index from 0 to 2; one failure discards the bytes already
    // read.
    for (std::uint8_t index = 0; index < signature.size(); ++index) {
        const std::optional<std::uint8_t> byte = ReadSignatureByte(index);
        if (!byte) return std::nullopt;
        signature[index] = *byte;
    }
    return signature;
}

} // namespace pinvale::hvsp
