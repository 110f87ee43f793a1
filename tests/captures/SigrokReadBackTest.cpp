// The captures as sigrok-cli reads them: each file loads with the channel
// names and sample counts written, the values read back equal those written,
// the spi decoder finds in the fuse reset's trace exactly the frames the
// simulated target received, and the HVSP decoder stacked on it names each
// instruction the programmer sent.
#include "FuseResetSequence.h"
#include "HvspDevicePort.h"
#include "HvspFixture.h"
#include "HvspTrace.h"
#include "StateCapture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace std::chrono_literals;
using pinvale::LINE_PB0;
using pinvale::LINE_PB3;
using pinvale::ReadMode;
using pinvale::StateReply;
using pinvale::captures::CaptureFormat;

namespace {

// How sigrok-cli must end. 0.7.2 ends every -O analog run on a session with
// analog channels (its own demo captures too) with a GLib assertion and
// status 1 after printing every value, so there only its output is judged.
enum class Ending { Status0, AnyStatus };

// Standard output of `sigrok-cli ARGS` (its standard error is dropped).
// `environment` goes before the command ("NAME=value ").
std::string Sigrok(const std::string& args, Ending ending = Ending::Status0, const std::string& environment = "")
{
    const std::string command = environment + "sigrok-cli " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot start: " << command;
        return {};
    }
    std::string output;
    char buffer[4096];
    while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || ending == Ending::AnyStatus))
        << command << " failed (status " << status
        << "); sigrok-cli comes from scripts/install-deps.sh (deps/captures.txt)";
    return output;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Value change lines ("#48 1!") of sigrok's VCD output, without the analog
// texts that sigrok-cli mixes into it.
std::vector<std::string> Changes(const std::string& vcd)
{
    std::vector<std::string> changes;
    for (const std::string& line : Lines(vcd)) {
        if (!line.empty() && line[0] == '#') changes.push_back(line);
    }
    return changes;
}

// "1.02300 kV DC" -> 1023: sigrok-cli shows analog values with SI prefixes;
// rounded to its last digit shown, so that 1.023 * 1000 compares as 1023.
double AnalogValue(const std::string& text)
{
    std::size_t end = 0;
    const double number = std::stod(text, &end);
    const std::string unit = text.substr(end + 1);
    const std::map<char, double> prefixes = {{'k', 1e3}, {'M', 1e6}, {'m', 1e-3}};
    const auto prefix = prefixes.find(unit.empty() ? 'V' : unit[0]);
    const double value = prefix == prefixes.end() ? number : number * prefix->second;
    return std::round(value * 1000) / 1000;
}

class TempFile {
public:
    explicit TempFile(const std::string& extension)
        : m_path(std::filesystem::temp_directory_path() /
                 ("pinvale-capture-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + extension))
    {
    }
    ~TempFile() { std::filesystem::remove(m_path); }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

// Reads at irregular times in D2A2: PB5 and PB4 carry ADC0 and ADC2, so their
// logic bits stay 0; PB3 and PB0 change.
struct Read {
    std::chrono::milliseconds time;
    std::uint8_t lines;
    std::uint16_t adc0;
    std::uint16_t adc2;
};
const Read READS[] = {
    {0ms, LINE_PB0, 512, 300}, {48ms, LINE_PB3, 513, 300}, {103ms, 0, 1023, 0},
    {151ms, LINE_PB3 | LINE_PB0, 0, 65535}, {199ms, LINE_PB3 | LINE_PB0, 7, 8},
};
constexpr auto END = 351ms;

void WriteReads(CaptureFormat format, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    const auto capture = pinvale::captures::MakeStateCapture(format, out);
    for (const Read& read : READS) {
        capture->Add(read.time + 5ms, StateReply{static_cast<std::uint8_t>(ReadMode::D2A2), read.lines, read.adc0,
                                                 read.adc2, 0});
    }
    capture->Finish(END + 5ms);
}

// What sigrok's VCD output should say of READS at `perMs` stamps a millisecond:
// the first line all four levels, then the lines that changed.
std::vector<std::string> ExpectedChanges(int perMs)
{
    std::vector<std::string> expected;
    std::optional<std::uint8_t> previous;
    for (const Read& read : READS) {
        std::string line = "#" + std::to_string(read.time.count() * perMs);
        const char* codes[] = {"!", "\"", "#", "$"};
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t mask = pinvale::LINES[i].mask;
            if (previous && ((*previous ^ read.lines) & mask) == 0) continue;
            line += std::string(" ") + ((read.lines & mask) ? "1" : "0") + codes[i];
        }
        if (previous != read.lines) expected.push_back(line);
        previous = read.lines;
    }
    expected.push_back("#" + std::to_string(END.count() * perMs));
    return expected;
}

// Writes to `path` the trace of what `run` makes the programmer do through
// the first simulated device.
void TraceProgrammer(const std::string& path, const std::function<void(pinvale::hvsp::LinePort&)>& run)
{
    CMorvikPinvale device;
    pinvale::hvsp::DevicePort<CMorvikPinvale> devicePort(device);
    std::ofstream out(path, std::ios::binary);
    pinvale::captures::HvspTracePort trace(devicePort, out);
    run(trace);
    trace.Finish();
    device.Uninitialize();
}

// The instructions and warnings of the HVSP decoder, from its source folder,
// stacked on spi over the trace at `path`.
std::string DecodeHvsp(const std::string& path)
{
    return Sigrok("-i " + path +
                      " -P spi:clk=PB4:mosi=PB0:miso=PB3:wordsize=11,pinvale_hvsp -A pinvale_hvsp=instruction:warning",
                  Ending::Status0, "SIGROKDECODE_DIR=" PINVALE_DECODER_DIR " ");
}

} // namespace

TEST(SigrokReadBackTest, SessionLoadsWithLinesAndAnalogChannelsOnTheMillisecondGrid)
{
    TempFile file(".sr");
    WriteReads(CaptureFormat::Sr, file.Path());

    const std::string show = Sigrok("-i " + file.Path() + " --show");
    for (const char* expected : {"Samplerate: 1000\n", "Channels: 6\n", "- PB5: logic\n- PB4: logic\n- PB3: logic\n"
                                 "- PB0: logic\n- ADC0: analog\n- ADC2: analog\n",
                                 "Logic sample count: 351\n", "Analog sample count: 351\n"}) {
        EXPECT_NE(show.find(expected), std::string::npos) << expected << "\nin\n" << show;
    }
    EXPECT_EQ(Changes(Sigrok("-i " + file.Path() + " -O vcd")), ExpectedChanges(1));

    // Every grid sample of each channel holds the read before it.
    std::map<std::string, std::vector<double>> values;
    for (const std::string& line : Lines(Sigrok("-i " + file.Path() + " -O analog", Ending::AnyStatus))) {
        const std::size_t colon = line.find(": ");
        if (colon != std::string::npos) values[line.substr(0, colon)].push_back(AnalogValue(line.substr(colon + 2)));
    }
    std::map<std::string, std::vector<double>> expected;
    for (std::size_t i = 0; i < std::size(READS); ++i) {
        const auto until = i + 1 < std::size(READS) ? READS[i + 1].time : END;
        for (auto ms = READS[i].time; ms < until; ++ms) {
            expected["ADC0"].push_back(READS[i].adc0);
            expected["ADC2"].push_back(READS[i].adc2);
        }
    }
    EXPECT_EQ(values, expected);
}

TEST(SigrokReadBackTest, DumpLoadsTheLinesAtTheirTrueTimes)
{
    TempFile file(".vcd");
    WriteReads(CaptureFormat::Vcd, file.Path());

    const std::string show = Sigrok("-i " + file.Path() + " --show");
    for (const char* expected : {"Samplerate: 1000000\n", "Channels: 4\n",
                                 "- PB5: logic\n- PB4: logic\n- PB3: logic\n- PB0: logic\n",
                                 "Logic sample count: 351000\n"}) {
        EXPECT_NE(show.find(expected), std::string::npos) << expected << "\nin\n" << show;
    }
    EXPECT_EQ(Changes(Sigrok("-i " + file.Path() + " -O vcd")), ExpectedChanges(1000));
}

// Stacked on the trace of a whole fuse reset with reads (signature, fuses):
// each 11-bit word >> 2 is an SDI (mosi, PB0) or SII (miso, PB3) byte.
TEST_F(HvspBusTest, SpiDecoderReadsTheTraceAsTheFramesTheTargetReceived)
{
    auto& chip = AttachBrickedChip();
    TempFile file(".vcd");
    TraceProgrammer(file.Path(), [](pinvale::hvsp::LinePort& port) {
        pinvale::hvsp::FuseResetPlan plan;
        plan.confirmWiring = [](std::string_view) { return true; };
        plan.beforeWriting = [](pinvale::hvsp::Programmer& programmer) {
            ASSERT_TRUE(programmer.ReadSignature());
            ASSERT_TRUE(programmer.ReadFuseLow());
        };
        ASSERT_TRUE(pinvale::hvsp::ResetFuses(port, plan).Succeeded());
    });
    ASSERT_EQ(chip.FuseLow(), pinvale::hvsp::DEFAULT_FUSE_LOW);

    std::vector<std::uint32_t> sdi;
    std::vector<std::uint32_t> sii;
    const std::string decoded = Sigrok("-i " + file.Path() +
                                       " -P spi:clk=PB4:mosi=PB0:miso=PB3:wordsize=11 -A spi=mosi-data:miso-data"
                                       " --protocol-decoder-samplenum");
    // "7-107 spi-1: 130": mosi and miso words of one frame share their sample range.
    std::map<std::string, std::vector<std::uint32_t>> words;
    for (const std::string& line : Lines(decoded)) {
        const std::size_t colon = line.find(": ");
        words[line.substr(0, line.find(' '))].push_back(
            static_cast<std::uint32_t>(std::stoul(line.substr(colon + 2), nullptr, 16)));
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    for (const std::string& line : Lines(decoded)) {
        auto& pair = words[line.substr(0, line.find(' '))];
        if (pair.size() == 2) frames.emplace_back(pair[1] >> 2, pair[0] >> 2), pair.clear();
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> received;
    for (const auto& frame : chip.Frames()) received.emplace_back(frame.sdi, frame.sii);
    ASSERT_GE(received.size(), 12u + 3u + 8u);
    EXPECT_EQ(frames, received);
}

// Every instruction the programmer sends, in its order, each named once with
// the byte it carries; nothing is left over as a warning.
TEST_F(HvspBusTest, HvspDecoderNamesEveryInstructionOfTheProgrammer)
{
    AttachBrickedChip();
    TempFile file(".vcd");
    TraceProgrammer(file.Path(), [](pinvale::hvsp::LinePort& port) {
        pinvale::hvsp::Programmer programmer(port);
        ASSERT_EQ(programmer.MakeLinesDigital(), pinvale::hvsp::Status::Ok);
        ASSERT_EQ(programmer.HoldLinesLow(), pinvale::hvsp::Status::Ok);
        ASSERT_EQ(programmer.ReleaseSdo(), pinvale::hvsp::Status::Ok);
        ASSERT_TRUE(programmer.ReadSignature());
        ASSERT_TRUE(programmer.ReadFuseLow() && programmer.ReadFuseHigh() && programmer.ReadFuseExtended());
        ASSERT_TRUE(programmer.ReadLockBits());
        ASSERT_EQ(programmer.WriteFuseLow(0x62), pinvale::hvsp::Status::Ok);
        ASSERT_EQ(programmer.WriteFuseHigh(0xDF), pinvale::hvsp::Status::Ok);
    });
    const std::string named = DecodeHvsp(file.Path());
    EXPECT_EQ(named, "pinvale_hvsp-1: Read Signature Byte 0\n"
                     "pinvale_hvsp-1: Read Signature Byte 1\n"
                     "pinvale_hvsp-1: Read Signature Byte 2\n"
                     "pinvale_hvsp-1: Read Fuse Low Bits\n"
                     "pinvale_hvsp-1: Read Fuse High Bits\n"
                     "pinvale_hvsp-1: Read Fuse Extended Bits\n"
                     "pinvale_hvsp-1: Read Lock Bits\n"
                     "pinvale_hvsp-1: Write Fuse Low Bits 0x62\n"
                     "pinvale_hvsp-1: Write Fuse High Bits 0xDF\n");
}

// Frames that make no known instruction are warned of, not named.
TEST_F(HvspBusTest, HvspDecoderWarnsOfFramesThatMakeNoInstruction)
{
    AttachBrickedChip();
    TempFile file(".vcd");
    TraceProgrammer(file.Path(), [](pinvale::hvsp::LinePort& port) {
        pinvale::hvsp::Programmer programmer(port);
        ASSERT_EQ(programmer.HoldLinesLow(), pinvale::hvsp::Status::Ok);
        ASSERT_EQ(programmer.SendInstruction({0x40, 0x4C}), pinvale::hvsp::Status::Ok);  // Write Fuse bits...
        ASSERT_EQ(programmer.SendInstruction({0x00, 0x68}), pinvale::hvsp::Status::Ok);  // ...then a read's frame
        ASSERT_EQ(programmer.SendInstruction({0x55, 0x4C}), pinvale::hvsp::Status::Ok);  // no such command
    });
    const std::string named = DecodeHvsp(file.Path());
    EXPECT_EQ(named, "pinvale_hvsp-1: Unexpected frame SDI 0x00 SII 0x68\n"
                     "pinvale_hvsp-1: Unknown command 0x55\n");
}
