/*
 * Builds the line writes that clock one HVSP instruction into the target, and the instruction
 * sequences for fuse, lock bit and signature access, plus chip names and the wiring prompt text.
 * The programmer sends every instruction through BuildFrame. The read sequences end with the
 * instruction during whose frame the target shifts the byte out on SDO.
 */
#include "HvspFrames.h"

#include <string>

namespace pinvale::hvsp {
namespace {

// The mask covers SCI only, so SDI and SII keep the levels set by the preceding ClockLow write.
// The programmer recognises rising edges by exactly this data and mask pair.
constexpr LineWrite SCI_RISE{SCI_LINE, SCI_LINE};
// Lowers SCI and sets SDI and SII; PB5 is written 0 (it is an input while
// programming, and low while the user wires the target).
constexpr LineWrite ClockLow(bool sdi, bool sii)
{
    // The mask is ALL_LINES, so SCI goes low and every line not named is written 0 in the same
    // write.
    return {static_cast<std::uint8_t>((sdi ? SDI_LINE : 0) | (sii ? SII_LINE : 0)), ALL_LINES};
}

constexpr bool Bit(std::uint8_t byte, int bit)
{
    return ((byte >> bit) & 1) != 0;
}

} // namespace

Frame BuildFrame(Instruction instruction)
{
    Frame frame{};
    std::size_t next = 0;
    // Each bit costs two writes. Eleven bits make 22 writes, and the closing write makes 23, which
    // fills the Frame exactly.
    auto clockBit = [&](bool sdi, bool sii) {
        frame[next++] = ClockLow(sdi, sii);
        frame[next++] = SCI_RISE;
    };
    clockBit(false, false);  // leading 0 bit
    // MSB first. For example, an sdi of 0x40 has bit 6 set, so SDI is high only in the ClockLow
    // write of the second data bit.
    for (int bit = 7; bit >= 0; --bit) clockBit(Bit(instruction.sdi, bit), Bit(instruction.sii, bit));
    clockBit(false, false);  // two trailing 0 bits
    clockBit(false, false);
    frame[next++] = ClockLow(false, false);  // all lines low at the end
    return frame;
}

std::array<Instruction, 4> WriteFuseLowInstructions(std::uint8_t fuseLow)
{
    // The fuse value travels as the SDI byte of the second instruction; every other byte is fixed.
    return {{{0x40, 0x4C}, {fuseLow, 0x2C}, {0x00, 0x64}, {0x00, 0x6C}}};
}

std::array<Instruction, 4> WriteFuseHighInstructions(std::uint8_t fuseHigh)
{
    return {{{0x40, 0x4C}, {fuseHigh, 0x2C}, {0x00, 0x74}, {0x00, 0x7C}}};
}

std::array<Instruction, 3> ReadFuseLowInstructions()
{
    return {{{0x04, 0x4C}, {0x00, 0x68}, {0x00, 0x6C}}};
}

std::array<Instruction, 3> ReadFuseHighInstructions()
{
    return {{{0x04, 0x4C}, {0x00, 0x7A}, {0x00, 0x7E}}};
}

std::array<Instruction, 3> ReadFuseExtendedInstructions()
{
    return {{{0x04, 0x4C}, {0x00, 0x6A}, {0x00, 0x6E}}};
}

std::array<Instruction, 3> ReadLockBitsInstructions()
{
    return {{{0x04, 0x4C}, {0x00, 0x78}, {0x00, 0x7C}}};
}

std::array<Instruction, 4> ReadSignatureInstructions(std::uint8_t index)
{
    // `index` is not range-checked here and goes out as the SDI byte of the second instruction.
    return {{{0x08, 0x4C}, {index, 0x0C}, {0x00, 0x68}, {0x00, 0x6C}}};
}

const char* ChipName(const Signature& signature)
{
    // Compares all three bytes through std::array's operator==.
    if (signature == SIGNATURE_ATTINY25) return "ATtiny25";
    if (signature == SIGNATURE_ATTINY45) return "ATtiny45";
    if (signature == SIGNATURE_ATTINY85) return "ATtiny85";
    // Callers must check for nullptr before printing the name.
    return nullptr;
}

const char* const WIRING_TABLE =
    "Pinvale --> Fuse を消す Tiny45\n"
    "4pin (GND) --> 4pin (GND)\n"
    "5pin (PB0) --> 5pin (SDI)\n"
    "2pin (PB3) --> 6pin (SII)\n"
    "3pin (PB4) --> 2pin (SCI)\n"
    "1pin (PB5) --> 7pin (SDO)\n"
    "5V         --> 8pin (Vcc)\n"
    "12V        --> 1pin (#RESET)";

const char* const CONFIRM_WITH_OK = " と順番に繋げてから [OK] を押してください。";

std::string WiringPrompt(std::string_view closingLine)
{
    // The result is the table, one '\n', then `closingLine` exactly as given.
    std::string prompt = WIRING_TABLE;
    prompt += '\n';
    prompt += closingLine;
    return prompt;
}

} // namespace pinvale::hvsp
