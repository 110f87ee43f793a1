#include "StateCsv.h"

#include <gtest/gtest.h>

namespace pinvale {
namespace {

TEST(StateCsv, HeaderNamesEveryLineAndChannel)
{
    EXPECT_EQ(StateCsvHeader(), "time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3");
}

struct RowCase {
    std::uint8_t modeCode;
    const char* row;
};

// Line bits 0b1010 (PB5 and PB3 high) and values 100, 200, 300 in every case:
// only the fields the mode gives meaning to may show them.
TEST(StateCsv, RowLeavesEmptyWhatTheModeGivesNoneOf)
{
    const RowCase cases[] = {
        {CMD_MODE_D4A0, "42,D4A0,1,0,1,0,,,"},
        {CMD_MODE_D3A1, "42,D3A1,,0,1,0,100,,"},
        {CMD_MODE_D2A2, "42,D2A2,,,1,0,100,200,"},
        {CMD_MODE_D1A3, "42,D1A3,,,,0,100,200,300"},
        {0x7F, "42,unknown,1,0,1,0,,,"},
    };
    for (const RowCase& c : cases) {
        StateReply state;
        state.modeCode = c.modeCode;
        state.lineBits = LINE_PB5 | LINE_PB3;
        state.adc0 = 100;
        state.adc2 = 200;
        state.adc3 = 300;
        std::string csv = "earlier\n";
        AppendStateCsvRow(csv, 42, state);
        EXPECT_EQ(csv, std::string("earlier\n") + c.row) << "mode code " << int(c.modeCode);
    }
}

} // namespace
} // namespace pinvale
