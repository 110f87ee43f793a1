// High-voltage serial programming of an ATtiny25/45/85 through the Pinvale
// device's four lines: which line carries which signal, the instructions, and
// the 23 line writes that clock one instruction into the target.
#pragma once

#include "PinvaleProtocol.h"

#include <array>
#include <cstdint>

namespace pinvale::hvsp {

// Wiring: device line -> target signal.
inline constexpr std::uint8_t SDI_LINE = LINE_PB0;  // serial data in
inline constexpr std::uint8_t SII_LINE = LINE_PB3;  // serial instruction in
inline constexpr std::uint8_t SCI_LINE = LINE_PB4;  // serial clock, sampled on its rising edge
inline constexpr std::uint8_t SDO_LINE = LINE_PB5;  // serial data out, driven by the target

// Directions: all lines driving low while the user wires the target, then SDO
// left to the target.
inline constexpr std::uint8_t DIRECTIONS_WIRING = 0x0F;
inline constexpr std::uint8_t DIRECTIONS_PROGRAMMING = 0x07;

inline constexpr std::uint8_t DEFAULT_FUSE_LOW = 0x62;
inline constexpr std::uint8_t DEFAULT_FUSE_HIGH = 0xDF;
// Reads of SDO while waiting for a fuse write to finish.
inline constexpr int SDO_WAIT_READS = 1000;

struct Instruction {
    std::uint8_t sdi;
    std::uint8_t sii;
};

// One CMD_WRITE_DATA: the new levels under a mask of lines to change.
struct LineWrite {
    std::uint8_t data;
    std::uint8_t mask;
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

// The wiring prompt shown before programming, nine lines joined by '\n'
// (UTF-8, with no line feed after the last line).
extern const char* const WIRING_PROMPT;

} // namespace pinvale::hvsp
