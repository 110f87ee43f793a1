#include "SrWriter.h"
#include "StoredZip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace std::chrono_literals;
using pinvale::captures::SrWriter;

namespace {

using Levels = std::vector<std::optional<bool>>;
using Reals = std::vector<std::optional<double>>;

std::vector<float> Floats(const std::string& bytes)
{
    std::vector<float> values(bytes.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint32_t bits = ReadLe(bytes, 4 * i, 4);
        std::memcpy(&values[i], &bits, 4);
    }
    return values;
}

std::string LogicBytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values) bytes += static_cast<char>(value);
    return bytes;
}

} // namespace

// Samples at irregular times land on the 1 kHz grid, each held until the
// next; a later sample in the same millisecond replaces an earlier one; the
// last is held up to the end. Probe i is bit i of the logic byte.
TEST(SrWriterTest, HoldsEachSampleOnTheMillisecondGrid)
{
    std::ostringstream out;
    SrWriter sr(out, {"PB5", "PB4"}, {"ADC0"});
    sr.Sample(10000us, Levels{true, false}, Reals{1.5});
    sr.Sample(12500us, Levels{false, true}, Reals{2.0});
    sr.Sample(12900us, Levels{true, true}, Reals{std::nullopt});  // same millisecond: replaces
    sr.Sample(14000us, Levels{std::nullopt, false}, Reals{3.0});
    sr.Finish(16200us);
    EXPECT_EQ(sr.SamplesWritten(), 6u);

    const StoredZip zip = ReadStoredZip(out.str());
    EXPECT_EQ(zip.order, (std::vector<std::string>{"version", "logic-1-1", "analog-1-3-1", "metadata"}));
    EXPECT_EQ(zip.members.at("version"), "2");
    EXPECT_EQ(zip.members.at("logic-1-1"), LogicBytes({1, 1, 3, 3, 0, 0}));
    const std::vector<float> analog = Floats(zip.members.at("analog-1-3-1"));
    ASSERT_EQ(analog.size(), 6u);
    EXPECT_EQ(analog[0], 1.5f);
    EXPECT_EQ(analog[1], 1.5f);
    EXPECT_TRUE(std::isnan(analog[2]) && std::isnan(analog[3]));
    EXPECT_EQ(analog[4], 3.0f);
    EXPECT_EQ(analog[5], 3.0f);
    EXPECT_EQ(zip.members.at("metadata"),
              "[device 1]\ncapturefile=logic-1\ntotal probes=2\nsamplerate=1000 Hz\ntotal analog=1\n"
              "probe1=PB5\nprobe2=PB4\nanalog3=ADC0\nunitsize=1\n");
}

// Chunks follow sigrok's naming, numbered from 1, every channel in each.
TEST(SrWriterTest, SplitsLongCapturesIntoNumberedChunks)
{
    std::ostringstream out;
    SrWriter sr(out, {"PB0"}, {"ADC0", "ADC2"}, 4);
    sr.Sample(0us, Levels{true}, Reals{1.0, 2.0});
    sr.Sample(6000us, Levels{false}, Reals{1.0, 2.0});
    sr.Finish(10000us);

    const StoredZip zip = ReadStoredZip(out.str());
    EXPECT_EQ(zip.order, (std::vector<std::string>{"version", "logic-1-1", "analog-1-2-1", "analog-1-3-1", "logic-1-2",
                                                   "analog-1-2-2", "analog-1-3-2", "logic-1-3", "analog-1-2-3",
                                                   "analog-1-3-3", "metadata"}));
    EXPECT_EQ(zip.members.at("logic-1-1") + zip.members.at("logic-1-2") + zip.members.at("logic-1-3"),
              LogicBytes({1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Floats(zip.members.at("analog-1-3-3")), (std::vector<float>{2.0f, 2.0f}));
}

// A sample at the end still fills its own millisecond; a capture that got
// no sample has no data members, only its description.
TEST(SrWriterTest, EndsAfterTheLastSampleAndWritesNoDataWithoutSamples)
{
    std::ostringstream one;
    SrWriter single(one, {"PB0"}, {});
    single.Sample(3000us, Levels{true}, {});
    single.Finish(3000us);
    EXPECT_EQ(ReadStoredZip(one.str()).members.at("logic-1-1"), LogicBytes({1}));

    std::ostringstream none;
    SrWriter empty(none, {"PB0"}, {});
    empty.Finish(3000us);
    EXPECT_EQ(ReadStoredZip(none.str()).order, (std::vector<std::string>{"version", "metadata"}));
    EXPECT_EQ(empty.SamplesWritten(), 0u);
}

TEST(SrWriterTest, RefusesMoreProbesThanAByteHolds)
{
    std::ostringstream out;
    EXPECT_THROW(SrWriter(out, std::vector<std::string>(9, "P"), {}), std::logic_error);
}
