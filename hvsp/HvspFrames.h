// High-voltage serial programming of an ATtiny25/45/85 through the Pinvale
// device's four lines: which line carries which signal, the instructions, and
// the 23 line writes that clock one instruction into the target.
#pragma once

#include "PinvaleProtocol.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pinvale::hvsp {

// Wiring: device line -> target signal.
inline constexpr std::uint8_t SDI_LINE = LINE_PB0;  // serial data in
inline constexpr std::uint8_t SII_LINE = LINE_PB3;  // serial instruction in
inline constexpr std::uint8_t SCI_LINE = LINE_PB4;  // serial clock, sampled on its rising edge
inline constexpr std::uint8_t SDO_LINE = LINE_PB5;  // serial data out, driven by the target

// Directions: all lines driving low while the user wires the target, then SDO
// left to the target.
inline constexpr std::uint8_t DIRECTIONS_WIRING = ALL_LINES;
inline constexpr std::uint8_t DIRECTIONS_PROGRAMMING = ALL_LINES & ~SDO_LINE;

// The read mode while programming: the one in which every line, SDO included,
// carries a digital level.
inline constexpr ReadMode PROGRAMMING_MODE = ReadMode::D4A0;
static_assert(DigitalLines(PROGRAMMING_MODE) == ALL_LINES);

inline constexpr std::uint8_t DEFAULT_FUSE_LOW = 0x62;
inline constexpr std::uint8_t DEFAULT_FUSE_HIGH = 0xDF;
// Reads of SDO while waiting for a fuse write to finish.
inline constexpr int SDO_WAIT_READS = 1000;

struct Instruction {
    std::uint8_t sdi;
    std::uint8_t sii;

    friend bool operator==(const Instruction&, const Instruction&) = default;
};

// One CMD_WRITE_DATA: the new levels under a mask of lines to change.
struct LineWrite {
    std::uint8_t data;
    std::uint8_t mask;

    friend bool operator==(const LineWrite&, const LineWrite&) = default;
};

inline constexpr std::size_t FRAME_WRITES = 23;
using Frame = std::array<LineWrite, FRAME_WRITES>;

// The writes that shift one instruction into the target: a leading 0 bit, the
// eight bits of both bytes MSB first, two trailing 0 bits; SDI and SII change
// only while SCI is low, and every rising edge is (SCI, SCI).
Frame BuildFrame(Instruction instruction);

// Write Fuse Low Bits and Write Fuse High Bits, four instructions each; wait
// for SDO high after the fourth.
std::array<Instruction, 4> WriteFuseLowInstructions(std::uint8_t fuseLow);
std::array<Instruction, 4> WriteFuseHighInstructions(std::uint8_t fuseHigh);

// Read instructions. The byte read comes out on SDO during the frame of the
// last instruction of each sequence (see SdoBitAfterRisingEdge).
std::array<Instruction, 3> ReadFuseLowInstructions();
std::array<Instruction, 3> ReadFuseHighInstructions();
std::array<Instruction, 3> ReadFuseExtendedInstructions();
// Bits 1..0 of the byte read are LB2 and LB1 (0 = programmed).
std::array<Instruction, 3> ReadLockBitsInstructions();
// Signature byte `index` (0 to 2).
std::array<Instruction, 4> ReadSignatureInstructions(std::uint8_t index);

// SDO alignment of a read, in one place for the programmer and the simulated
// target: during the frame of the last read instruction the target shifts the
// byte out MSB first, bit 7 valid after the frame's first rising edge of SCI
// (the edge that takes the leading 0 bit), bit 6 after the second, and so on
// to bit 0 after the eighth. The last three edges carry no data. (Published
// programmers disagree by one bit here; a signature read on hardware is the
// check.) Result: the bit number valid after rising edge `edge` (0 to 10) of
// a frame, or -1 when that edge carries none.
inline constexpr int SDO_DATA_BITS = 8;
constexpr int SdoBitAfterRisingEdge(int edge)
{
    return edge >= 0 && edge < SDO_DATA_BITS ? SDO_DATA_BITS - 1 - edge : -1;
}

// Fuse bytes and signatures of the chip family.
inline constexpr std::uint8_t LOCK_BIT_LB1 = 0x01;  // programmed (0) locks the fuses
inline constexpr std::uint8_t LOCK_BIT_LB2 = 0x02;
using Signature = std::array<std::uint8_t, 3>;
inline constexpr Signature SIGNATURE_ATTINY25{0x1E, 0x91, 0x08};
inline constexpr Signature SIGNATURE_ATTINY45{0x1E, 0x92, 0x06};
inline constexpr Signature SIGNATURE_ATTINY85{0x1E, 0x93, 0x0B};
// "ATtiny25", "ATtiny45", "ATtiny85", or nullptr for any other signature.
const char* ChipName(const Signature& signature);

// The wiring shown before programming: eight lines joined by '\n' (UTF-8), a
// title, then each device pin or supply beside the target pin it joins.
extern const char* const WIRING_TABLE;
// The console's closing line: connect in this order, then press [OK].
extern const char* const CONFIRM_WITH_OK;
// The wiring table, a line feed and `closingLine` (no line feed after it).
std::string WiringPrompt(std::string_view closingLine);

} // namespace pinvale::hvsp
