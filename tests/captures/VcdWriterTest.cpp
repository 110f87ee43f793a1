#include "VcdWriter.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;
using pinvale::captures::VcdWriter;

namespace {

using Levels = std::vector<std::optional<bool>>;
using Reals = std::vector<std::optional<double>>;

// The part after the header.
std::string Body(const std::string& vcd)
{
    const std::string marker = "$enddefinitions $end\n";
    return vcd.substr(vcd.find(marker) + marker.size());
}

} // namespace

TEST(VcdWriterTest, HeaderDeclaresOneBitWiresThenRealsUnderATimescale)
{
    std::ostringstream out;
    VcdWriter vcd(out, {"PB5", "PB0"}, {"ADC0"});
    EXPECT_EQ(out.str(),
              "$timescale 1 us $end\n$scope module pinvale $end\n"
              "$var wire 1 ! PB5 $end\n$var wire 1 \" PB0 $end\n$var real 64 # ADC0 $end\n"
              "$upscope $end\n$enddefinitions $end\n");
}

// The first sample is #0 with every value; later ones write only what
// changed; unknown levels are x and unknown reals nan; the end stamp closes.
TEST(VcdWriterTest, WritesInitialValuesAtZeroThenOnlyChanges)
{
    std::ostringstream out;
    VcdWriter vcd(out, {"PB5", "PB0"}, {"ADC0"});
    vcd.Sample(1000us, Levels{false, std::nullopt}, Reals{512.0});
    vcd.Sample(1048us, Levels{true, std::nullopt}, Reals{512.0});
    vcd.Sample(1100us, Levels{true, std::nullopt}, Reals{512.0});  // nothing changed: no stamp
    vcd.Sample(1150us, Levels{true, false}, Reals{std::nullopt});
    vcd.Sample(1151us, Levels{true, false}, Reals{0.25});
    vcd.Finish(2000us);
    EXPECT_EQ(Body(out.str()), "#0\n0!\nx\"\nr512 #\n#48\n1!\n#150\n0\"\nrnan #\n#151\nr0.25 #\n#1000\n");
}

// Events closer than the timescale must not overwrite each other: each
// stamp comes strictly after the one before, also the closing one.
TEST(VcdWriterTest, StampsStayStrictlyIncreasing)
{
    std::ostringstream out;
    VcdWriter vcd(out, {"PB4"}, {});
    vcd.Sample(5us, Levels{false}, {});
    vcd.Sample(5us, Levels{true}, {});
    vcd.Sample(4us, Levels{false}, {});
    vcd.Finish(5us);
    EXPECT_EQ(Body(out.str()), "#0\n0!\n#1\n1!\n#2\n0!\n#3\n");
}

TEST(VcdWriterTest, AnEmptyDumpStillEndsWithAStamp)
{
    std::ostringstream out;
    VcdWriter vcd(out, {"PB4"}, {});
    vcd.Finish(7us);
    EXPECT_EQ(Body(out.str()), "#0\n");
}

TEST(VcdWriterTest, ValuesThatDoNotMatchTheVariablesAreRefused)
{
    std::ostringstream out;
    VcdWriter vcd(out, {"PB4"}, {});
    EXPECT_THROW(vcd.Sample(0us, Levels{true, false}, {}), std::logic_error);
}
