/*
 * Checks that MakeStateCapture picks a writer from a CaptureFormat and that each writer records
 * the same two reads. Capture feeds every format the same sequence of two D2A2 reads and a finish,
 * so the three output tests compare one capture written three ways.
 */
#include "StateCapture.h"
#include "StoredZip.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace std::chrono_literals;
using pinvale::LINE_PB0;
using pinvale::LINE_PB3;
using pinvale::ReadMode;
using pinvale::StateReply;
using pinvale::captures::CaptureFormat;
using pinvale::captures::FormatOfFileName;
using pinvale::captures::MakeStateCapture;

namespace {

StateReply Reply(ReadMode mode, std::uint8_t lines, std::uint16_t adc0 = 0, std::uint16_t adc2 = 0)
{
    return StateReply{static_cast<std::uint8_t>(mode), lines, adc0, adc2, 777};
}

std::string Capture(CaptureFormat format)
{
    std::ostringstream out;
    const auto capture = MakeStateCapture(format, out);
    // The first read sets the zero of VCD and sigrok time: 2 ms here, so 50 ms becomes 48 ms and
    // the finish at 1002 ms becomes 1000 ms.
    capture->Add(2ms, Reply(ReadMode::D2A2, LINE_PB0, 512, 300));
    capture->Add(50ms, Reply(ReadMode::D2A2, LINE_PB3, 513, 300));
    capture->Finish(1002ms);
    return out.str();
}

} // namespace

TEST(StateCaptureTest, TheExtensionChoosesTheFormat)
{
    // Only the text after the last dot counts, in any letter case; a name with no dot, or whose
    // last extension is unknown, gives nullopt.
    const std::pair<const char*, std::optional<CaptureFormat>> cases[] = {
        {"log.csv", CaptureFormat::Csv}, {"a/b.VCD", CaptureFormat::Vcd}, {"x.sr", CaptureFormat::Sr},
        {"x.Sr", CaptureFormat::Sr},     {"x.json", std::nullopt},        {"sr", std::nullopt},
        {"x.sr.txt", std::nullopt},      {"x.", std::nullopt},
    };
    for (const auto& [name, format] : cases) EXPECT_EQ(FormatOfFileName(name), format) << name;
}

TEST(StateCaptureTest, CsvKeepsTheMillisecondsOfEachRead)
{
    // The time column keeps the reads' own milliseconds, not offsets from the first. PB5 and PB4
    // stay empty because D2A2 uses them for analog.
    EXPECT_EQ(Capture(CaptureFormat::Csv),
              "time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3\n2,D2A2,,,0,1,512,300,\n50,D2A2,,,1,0,513,300,\n");
}

// The analog channels are those the first read's mode uses; lines in analog
// use have no level.
TEST(StateCaptureTest, VcdCarriesTheLinesAndTheAnalogChannelsInUse)
{
    const std::string vcd = Capture(CaptureFormat::Vcd);
    EXPECT_NE(vcd.find("$var real 64 % ADC0 $end\n$var real 64 & ADC2 $end\n$upscope"), std::string::npos) << vcd;
    EXPECT_EQ(vcd.find("ADC3"), std::string::npos);
    // At #0, PB5 and PB4 are x, PB3 is 0 and PB0 is 1; at #48000 (48 ms in µs) only the changed
    // values follow.
    EXPECT_NE(vcd.find("#0\nx!\nx\"\n0#\n1$\nr512 %\nr300 &\n#48000\n1#\n0$\nr513 %\n#1000000\n"), std::string::npos)
        << vcd;
}

TEST(StateCaptureTest, SessionNamesTheAnalogChannelsAfterTheProbes)
{
    const StoredZip zip = ReadStoredZip(Capture(CaptureFormat::Sr));
    const std::string& metadata = zip.members.at("metadata");
    EXPECT_NE(metadata.find("total probes=4\n"), std::string::npos);
    EXPECT_NE(metadata.find("probe1=PB5\nprobe2=PB4\nprobe3=PB3\nprobe4=PB0\n"), std::string::npos);
    EXPECT_NE(metadata.find("total analog=2\nprobe1"), std::string::npos);
    EXPECT_NE(metadata.find("analog5=ADC0\nanalog6=ADC2\n"), std::string::npos);
    // 1000 ms at 1 kHz gives 1000 logic bytes, one per millisecond.
    EXPECT_EQ(zip.members.at("logic-1-1").size(), 1000u);
    // PB0 (bit 3) high at the first read, PB3 (bit 2) after 48 ms.
    EXPECT_EQ(zip.members.at("logic-1-1")[47], '\x08');
    // Index 48 is the millisecond of the 50 ms read; index 47 still holds the first read.
    EXPECT_EQ(zip.members.at("logic-1-1")[48], '\x04');
    // 1000 samples of 4-byte floats.
    EXPECT_EQ(zip.members.at("analog-1-6-1").size(), 4000u);
}
