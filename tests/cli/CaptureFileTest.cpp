// watch --output and fuse-reset --trace: the files are written in the format
// their names ask for and are whole however the command ends. (What sigrok
// reads of them is checked in tests/captures.)
#include "CliFixture.h"
#include "JsonWriter.h"
#include "SimulatedAttiny45.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include <unistd.h>

namespace {

using pinvale::sim::TransferKind;

class CaptureFileTest : public CliTest {
protected:
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("pinvale-cli-captures-" + std::to_string(::getpid()));

    void SetUp() override
    {
        CliTest::SetUp();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        CliTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A sigrok session is whole when its ZIP ends with the directory's end record.
    static bool WholeSession(const std::string& bytes)
    {
        return bytes.starts_with("PK\x03\x04") && bytes.size() >= 22 &&
               bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") == 0;
    }
    // A value change dump is whole when its last line, after the header, is a
    // time stamp. (No regex over the whole text: libstdc++'s recursion runs
    // out of the 1 MB stack of a Windows thread on a long trace.)
    static bool WholeDump(const std::string& text)
    {
        const std::size_t header = text.find("$enddefinitions $end\n");
        if (header == std::string::npos || !text.ends_with('\n')) return false;
        const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
        return last > header && text[last] == '#' &&
               text.find_first_not_of("0123456789", last + 1) == text.size() - 1 && text.size() - last > 2;
    }
    pinvale::sim::SimulatedAttiny45& WireChip(pinvale::sim::Attiny45Config config = {})
    {
        return Attach().AttachAttiny45(config);
    }
};

} // namespace

// Each extension gives its format; the tool then says what the file holds.
TEST_F(CaptureFileTest, WatchWritesTheFormatTheExtensionNames)
{
    auto& firmware = Attach().Firmware();
    firmware.SetMode(0x41);  // D3A1: ADC0 on PB5
    firmware.SetAnalog(0, 700);
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> holds;
    };
    const Case cases[] = {
        {"log.csv", [](const std::string& c) { return std::regex_match(c, std::regex(R"(time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3
(\d+,D3A1,,0,0,0,700,,\n){3})")); }},
        {"log.JSON", [](const std::string& c) { return std::regex_match(c, std::regex(R"((\{"command":"watch","time_ms":\d+,"mode":"D3A1",.*"ADC0":700,.*\}\n){3})")); }},
        {"log.vcd", [](const std::string& c) { return c.starts_with("$timescale 1 us $end") && c.find("$var real 64 % ADC0 $end") != std::string::npos && c.find("r700 %") != std::string::npos && WholeDump(c); }},
        {"log.sr", [](const std::string& c) { return WholeSession(c) && c.find("analog5=ADC0") != std::string::npos; }},
    };
    for (const Case& c : cases) {
        const CliResult result = Run({"watch", "--all", "--count", "3", "--interval", "1", "--output", Path(c.name)});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "wrote 3 samples to " + Path(c.name) + "\n");
        EXPECT_TRUE(c.holds(Contents(Path(c.name)))) << c.name << ":\n" << Contents(Path(c.name));
    }
    const CliResult json = Run({"--json", "watch", "--count", "1", "--output", Path("one.sr")});
    EXPECT_EQ(json.out,
              "{\"command\":\"watch\",\"output\":" + pinvale::cli::JsonQuote(Path("one.sr")) + ",\"samples\":1}\n");
}

// Ctrl-C and a failing device both end the capture whole.
TEST_F(CaptureFileTest, WatchEndsTheFileWholeHoweverItStops)
{
    Attach();
    int waits = 0;
    environment.sleep = [&](std::chrono::milliseconds) {
        if (++waits == 3) std::raise(SIGINT);
    };
    const CliResult interrupted = Run({"watch", "--all", "--output", Path("stopped.sr")});
    EXPECT_EQ(interrupted.status, 0) << interrupted.err;
    EXPECT_EQ(interrupted.out, "wrote 3 samples to " + Path("stopped.sr") + "\n");
    EXPECT_TRUE(WholeSession(Contents(Path("stopped.sr"))));

    for (const char* name : {"failed.sr", "failed.vcd"}) {
        bus.Reset();
        auto& device = Attach();
        waits = 0;
        environment.sleep = [&](std::chrono::milliseconds) {
            if (++waits == 2) device.Unplug();
        };
        const CliResult failed = Run({"watch", "--all", "--output", Path(name)});
        EXPECT_EQ(failed.status, 1) << name;
        EXPECT_NE(failed.err.find("the device is gone"), std::string::npos) << failed.err;
        const std::string contents = Contents(Path(name));
        EXPECT_TRUE(WholeSession(contents) || WholeDump(contents)) << name << ":\n" << contents;
    }
}

TEST_F(CaptureFileTest, UnwritableFileIsReportedWithTheSystemsReason)
{
    Attach();
    const std::string path = Path("no-such-folder/log.vcd");
    const CliResult result = Run({"watch", "--count", "1", "--output", path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: Cannot write '" + path + "': No such file or directory.\n");
}

// Every rising edge of SCI (PB4, wire ") that clocked a frame into the target
// is in the trace, with its own time stamp.
TEST_F(CaptureFileTest, FuseResetTraceRecordsEveryClockEdge)
{
    auto& chip = WireChip();
    const CliResult result = Run({"fuse-reset", "--yes", "--verify", "--trace", Path("reset.vcd")});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string trace = Contents(Path("reset.vcd"));
    EXPECT_TRUE(WholeDump(trace)) << trace;
    for (const char* wire : {"! PB5", "\" PB4", "# PB3", "$ PB0"}) {
        EXPECT_NE(trace.find(std::string("$var wire 1 ") + wire + " $end"), std::string::npos) << wire;
    }
    std::size_t risingEdges = 0;
    for (std::size_t at = trace.find("\n1\"\n"); at != std::string::npos; at = trace.find("\n1\"\n", at + 1)) ++risingEdges;
    EXPECT_EQ(risingEdges, 11 * chip.Frames().size());
    EXPECT_GT(chip.Frames().size(), 20u);
}

TEST_F(CaptureFileTest, FailedFuseResetStillEndsItsTrace)
{
    WireChip({.neverRaiseSdo = true});
    const CliResult result = Run({"fuse-reset", "--yes", "--trace", Path("failed.vcd")});
    EXPECT_EQ(result.status, 1);
    const std::string trace = Contents(Path("failed.vcd"));
    EXPECT_TRUE(WholeDump(trace)) << trace;
    EXPECT_GE(CountTransfers(TransferKind::Get), 1000u);
}
