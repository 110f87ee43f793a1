#include "HvspTrace.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;
using pinvale::captures::HvspTracePort;
using pinvale::hvsp::LineState;

namespace {

// A port whose transfers succeed unless told otherwise; reads return `lines`.
class ScriptedPort final : public pinvale::hvsp::LinePort {
public:
    bool fail = false;
    std::uint8_t lines = 0;
    int writes = 0;

    bool Write(std::uint8_t, std::uint8_t) override { return ++writes, !fail; }
    bool SetDirection(std::uint8_t) override { return !fail; }
    bool SetReadMode(pinvale::ReadMode) override { return !fail; }
    LineState ReadLines() override { return {lines, !fail}; }
};

std::string Body(const std::string& vcd)
{
    const std::string marker = "$enddefinitions $end\n";
    return vcd.substr(vcd.find(marker) + marker.size());
}

} // namespace

// Wires in LINES order: ! PB5 (SDO), " PB4 (SCI), # PB3 (SII), $ PB0 (SDI).
// A write sets the levels under its mask; a read adds SDO only; a failed
// transfer changes nothing in the trace but is passed on as failed.
TEST(HvspTraceTest, RecordsLevelsSetAndSdoReadWithTheirTimes)
{
    ScriptedPort device;
    std::ostringstream out;
    std::chrono::microseconds now = 100us;
    HvspTracePort trace(device, out, [&now] { return now; });

    EXPECT_TRUE(trace.Write(0x00, 0x0F));
    now = 1100us;
    EXPECT_TRUE(trace.Write(0x03, 0x03));  // SII and SDI high
    now = 2100us;
    EXPECT_TRUE(trace.Write(0x04, 0x04));  // SCI high
    device.fail = true;
    now = 3100us;
    EXPECT_FALSE(trace.Write(0x00, 0x0F));
    EXPECT_FALSE(trace.ReadLines().ok);
    device.fail = false;
    device.lines = 0x0F;
    now = 4100us;
    const LineState read = trace.ReadLines();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.lineBits, 0x0F);
    now = 5000us;
    trace.Finish();

    EXPECT_EQ(device.writes, 4);
    EXPECT_EQ(Body(out.str()), "#0\n0!\n0\"\n0#\n0$\n#1000\n1#\n1$\n#2000\n1\"\n#4000\n1!\n#4900\n");
}

TEST(HvspTraceTest, UnsetLinesAreUnknownUntilAWriteSetsThem)
{
    ScriptedPort device;
    std::ostringstream out;
    HvspTracePort trace(device, out, [] { return 0us; });
    trace.Write(0x01, 0x01);
    trace.Finish();
    EXPECT_EQ(Body(out.str()), "#0\nx!\nx\"\nx#\n1$\n#1\n");
}
