// The one fuse-reset sequence under both failure policies: the calls it makes
// on a recording port, and what it does to a simulated ATtiny45 through the
// library class (the device opened on demand, as the console's click does).
#include "FuseResetSequence.h"
#include "HvspFixture.h"
#include "HvspFrames.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pinvale::hvsp;
using pinvale::sim::Attiny45Config;
using pinvale::sim::TransferKind;

namespace {

// One port call: 'M' read mode (code), 'W' write (data, mask), 'D' direction
// (bits), 'R' state read.
struct Call {
    char kind;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Call&, const Call&) = default;
};

// Records every call; the call numbered `failCall` (1-based) fails, and so
// does every call when `failAll`. SDO reads high when `sdoHigh`.
class RecordingPort final : public LinePort {
public:
    std::vector<Call> calls;
    std::size_t failCall = 0;
    bool failAll = false;
    bool sdoHigh = true;

    bool Write(std::uint8_t data, std::uint8_t mask) override { return Record({'W', data, mask}); }
    bool SetDirection(std::uint8_t directions) override { return Record({'D', directions}); }
    bool SetReadMode(pinvale::ReadMode mode) override { return Record({'M', static_cast<std::uint8_t>(mode)}); }
    LineState ReadLines() override
    {
        const bool ok = Record({'R'});
        return {static_cast<std::uint8_t>(ok && sdoHigh ? SDO_LINE : 0), ok};
    }

private:
    bool Record(Call call)
    {
        calls.push_back(call);
        return !failAll && calls.size() != failCall;
    }
};

// The calls of a whole run with SDO high at the first read of each wait.
std::vector<Call> WholeRun()
{
    std::vector<Call> calls = {
        {'M', pinvale::CMD_MODE_D4A0}, {'W', 0x00, 0x0F}, {'D', DIRECTIONS_WIRING}, {'D', DIRECTIONS_PROGRAMMING}};
    auto group = [&](const auto& instructions) {
        for (const Instruction& instruction : instructions) {
            for (const LineWrite& write : BuildFrame(instruction)) calls.push_back({'W', write.data, write.mask});
        }
        calls.push_back({'R'});
    };
    group(WriteFuseLowInstructions(DEFAULT_FUSE_LOW));
    group(WriteFuseHighInstructions(DEFAULT_FUSE_HIGH));
    return calls;
}

struct Prompt {
    std::vector<std::size_t> shownAfterCalls;  // calls made before each showing
    std::string text;
    bool answer = true;
};

FuseResetPlan Plan(OnFailure onFailure, RecordingPort& port, Prompt& prompt)
{
    FuseResetPlan plan;
    plan.onFailure = onFailure;
    plan.promptText = "wire it";
    plan.confirmWiring = [&](std::string_view text) {
        prompt.shownAfterCalls.push_back(port.calls.size());
        prompt.text = text;
        return prompt.answer;
    };
    return plan;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST(FuseResetSequence, EitherPolicyMakesTheWholeRunWhenAllGoesWell)
{
    for (const OnFailure onFailure : {OnFailure::Stop, OnFailure::CarryOn}) {
        RecordingPort port;
        Prompt prompt;
        const FuseResetResult result = ResetFuses(port, Plan(onFailure, port, prompt));
        EXPECT_TRUE(result.Succeeded());
        EXPECT_EQ(port.calls, WholeRun());
        EXPECT_EQ(prompt.shownAfterCalls, std::vector<std::size_t>{3});  // lines held low, SDO not yet released
        EXPECT_EQ(prompt.text, "wire it");
    }
}

// Carrying on, every call is made whatever fails: 188 sets and both waits
// at their full 1000 reads, and the first failure is still reported.
TEST(FuseResetSequence, CarryingOnMakesEveryCallAndReportsTheFirstFailure)
{
    RecordingPort port;
    port.failAll = true;
    Prompt prompt;
    prompt.answer = false;  // not looked at
    const FuseResetResult result = ResetFuses(port, Plan(OnFailure::CarryOn, port, prompt));
    EXPECT_EQ(result.status, Status::TransferFailed);
    EXPECT_EQ(result.failedStep, FuseResetStep::MakeLinesDigital);
    ASSERT_EQ(port.calls.size(), 188u + 2000u);
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), Call{'R'}), 2000);
    EXPECT_EQ(port.calls[3], (Call{'D', DIRECTIONS_PROGRAMMING}));
    EXPECT_EQ(port.calls[4 + 92 + 1000], WholeRun()[4 + 92 + 1]);  // the high group follows the timed-out wait
    EXPECT_EQ(prompt.shownAfterCalls.size(), 1u);
}

// Stopping, the run ends at the failed call with the step where it happened.
TEST(FuseResetSequence, StoppingEndsAtTheFirstFailedCall)
{
    struct Case {
        std::size_t failCall;
        FuseResetStep step;
    };
    const Case cases[] = {
        {1, FuseResetStep::MakeLinesDigital},
        {2, FuseResetStep::HoldLinesLow},  {3, FuseResetStep::HoldLinesLow},
        {4, FuseResetStep::ReleaseSdo},    {5, FuseResetStep::WriteFuseLow},
        {4 + 92 + 1, FuseResetStep::WriteFuseLow},  // the low group's wait
        {4 + 93 + 50, FuseResetStep::WriteFuseHigh}, {188 + 2, FuseResetStep::WriteFuseHigh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failCall);
        RecordingPort port;
        port.failCall = c.failCall;
        Prompt prompt;
        const FuseResetResult result = ResetFuses(port, Plan(OnFailure::Stop, port, prompt));
        EXPECT_EQ(result.status, Status::TransferFailed);
        EXPECT_EQ(result.failedStep, c.step);
        EXPECT_EQ(port.calls.size(), c.failCall);
        EXPECT_EQ(prompt.shownAfterCalls.size(), c.failCall > 3 ? 1u : 0u);
    }
}

TEST(FuseResetSequence, StoppingGivesUpAfterAWaitRunsOut)
{
    RecordingPort port;
    port.sdoHigh = false;
    Prompt prompt;
    const FuseResetResult result = ResetFuses(port, Plan(OnFailure::Stop, port, prompt));
    EXPECT_EQ(result.status, Status::SdoTimedOut);
    EXPECT_EQ(result.failedStep, FuseResetStep::WriteFuseLow);
    EXPECT_EQ(port.calls.size(), 4u + 92u + 1000u);
}

// An unanswered prompt writes nothing and stops driving the lines; carrying
// on, the answer is not looked at.
TEST(FuseResetSequence, UnconfirmedPromptReleasesTheLinesWhenStopping)
{
    RecordingPort port;
    Prompt prompt;
    prompt.answer = false;
    FuseResetResult result = ResetFuses(port, Plan(OnFailure::Stop, port, prompt));
    EXPECT_EQ(result.status, Status::NotConfirmed);
    EXPECT_EQ(result.failedStep, FuseResetStep::ConfirmWiring);
    EXPECT_TRUE(result.linesReleased);
    EXPECT_EQ(port.calls, (std::vector<Call>{
                              {'M', pinvale::CMD_MODE_D4A0}, {'W', 0x00, 0x0F}, {'D', DIRECTIONS_WIRING}, {'D', 0x00}}));

    RecordingPort failing;
    failing.failCall = 4;
    result = ResetFuses(failing, Plan(OnFailure::Stop, failing, prompt));
    EXPECT_EQ(result.status, Status::NotConfirmed);
    EXPECT_FALSE(result.linesReleased);

    RecordingPort carryingOn;
    result = ResetFuses(carryingOn, Plan(OnFailure::CarryOn, carryingOn, prompt));
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(carryingOn.calls, WholeRun());
}

TEST(FuseResetSequence, StepBeforeWritingRunsWithSdoReleasedAndMayStopTheRun)
{
    RecordingPort port;
    Prompt prompt;
    FuseResetPlan plan = Plan(OnFailure::Stop, port, prompt);
    std::size_t callsBefore = 0;
    plan.beforeWriting = [&](Programmer&) {
        callsBefore = port.calls.size();
        throw std::runtime_error("not this chip");
    };
    EXPECT_THROW(ResetFuses(port, plan), std::runtime_error);
    EXPECT_EQ(callsBefore, 4u);
    EXPECT_EQ(port.calls.size(), 4u);
    EXPECT_EQ(port.calls.back(), (Call{'D', DIRECTIONS_PROGRAMMING}));
}

// --- Carrying on, through CMorvikPinvale and a simulated chip ---------------------

class FuseResetOnChip : public HvspBusTest {
protected:
    CMorvikPinvale device;  // closed: the first write opens it
    DevicePort<CMorvikPinvale> port{device};

    FuseResetResult RunCarryingOn()
    {
        FuseResetPlan plan;
        plan.onFailure = OnFailure::CarryOn;
        plan.confirmWiring = [](std::string_view) { return true; };
        return ResetFuses(port, plan);
    }
    void TearDown() override
    {
        device.Uninitialize();
        HvspBusTest::TearDown();
    }
};

TEST_F(FuseResetOnChip, ResetsABrickedChipOpeningTheDeviceOnDemand)
{
    Attiny45Config config;
    config.busyStateReads = 25;
    auto& chip = AttachBrickedChip(config);
    EXPECT_TRUE(RunCarryingOn().Succeeded());
    EXPECT_TRUE(device.IsInitialized());
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
    EXPECT_EQ(chip.MalformedFrames(), 0u);
    EXPECT_EQ(chip.FramesWhileBusy(), 0u);
    EXPECT_EQ(CountTransfers(TransferKind::Set), 188u);
    EXPECT_EQ(CountTransfers(TransferKind::Get), 52u);
}

// Whatever read mode the device was left in, the run reads SDO as a digital
// level: in the modes with PB5 in analog use its bit reads 0.
TEST_F(FuseResetOnChip, ResetsTheChipFromEveryReadMode)
{
    for (const std::uint8_t mode : {pinvale::CMD_MODE_D3A1, pinvale::CMD_MODE_D2A2, pinvale::CMD_MODE_D1A3}) {
        SCOPED_TRACE(int{mode});
        auto& chip = AttachBrickedChip();
        bus.Device(0).Firmware().SetMode(mode);
        FuseResetPlan plan;
        plan.confirmWiring = [](std::string_view) { return true; };
        EXPECT_TRUE(ResetFuses(port, plan).Succeeded());
        EXPECT_EQ(chip.FuseLow(), 0x62);
        EXPECT_EQ(chip.FuseHigh(), 0xDF);
        EXPECT_EQ(bus.Device(0).Firmware().Mode(), pinvale::CMD_MODE_D4A0);
        device.Uninitialize();
        bus.Reset();
    }
}

TEST_F(FuseResetOnChip, SdoNeverHighReadsAThousandTimesPerWaitAndGoesOn)
{
    Attiny45Config config;
    config.neverRaiseSdo = true;
    auto& chip = AttachBrickedChip(config);
    EXPECT_EQ(RunCarryingOn().status, Status::SdoTimedOut);
    EXPECT_EQ(CountTransfers(TransferKind::Set), 188u);
    EXPECT_EQ(CountTransfers(TransferKind::Get), 2000u);
    // The fuse low write started and never finished; the high group was ignored.
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0x5F);
    EXPECT_EQ(chip.FramesWhileBusy(), 4u);
}

TEST_F(FuseResetOnChip, LockedChipChangesNothing)
{
    Attiny45Config config;
    config.lockBits = 0xFC;  // LB1 and LB2 programmed
    auto& chip = AttachBrickedChip(config);
    RunCarryingOn();
    EXPECT_EQ(chip.FuseLow(), 0x00);
    EXPECT_EQ(chip.FuseHigh(), 0x5F);
    EXPECT_EQ(chip.BlockedFuseWrites(), 2u);
}

TEST_F(FuseResetOnChip, WithoutADeviceEveryCallSearchesAgain)
{
    EXPECT_EQ(RunCarryingOn().status, Status::TransferFailed);
    EXPECT_FALSE(device.IsInitialized());
    EXPECT_TRUE(bus.Transfers().empty());
    EXPECT_EQ(bus.CountCalls(pinvale::sim::HidOperation::Enumerate), 2188u);
}

// The trace of a run: the 188 sets, and each wait's reads with SDO low until
// the chip is done.
TEST_F(FuseResetOnChip, TraceShowsTheWholeRun)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("pinvale-hvsp-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                       ".txt");
    std::filesystem::remove(path);
    ASSERT_TRUE(SetTraceVariable(path.string().c_str()));
    Attiny45Config config;
    config.busyStateReads = 3;
    AttachBrickedChip(config);
    RunCarryingOn();
    ASSERT_TRUE(SetTraceVariable(nullptr));

    const std::vector<std::string> lines = ReadLines(path);
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 188u + 8u);
    std::vector<std::string> sets;
    for (const std::string& line : lines) {
        if (line.rfind("SET ", 0) == 0) sets.push_back(line);
    }
    ASSERT_EQ(sets.size(), 188u);
    EXPECT_EQ(sets[0], "SET 00 40 00 00 00 00 00 00 00");
    EXPECT_EQ(sets[1], "SET 00 00 00 0f 00 00 00 00 00");
    EXPECT_EQ(sets[2], "SET 00 02 0f 00 00 00 00 00 00");
    EXPECT_EQ(sets[3], "SET 00 02 07 00 00 00 00 00 00");
    EXPECT_EQ(sets[4 + 4], "SET 00 00 03 0f 00 00 00 00 00");  // bit 6 of (0x40, 0x4C): SDI and SII high
    EXPECT_EQ(lines[4 + 92], "GET 00 40 00 00 00 00 00 00 00");      // SDO still low
    EXPECT_EQ(lines[4 + 92 + 3], "GET 00 40 08 00 00 00 00 00 00");  // SDO high: write done
    EXPECT_EQ(lines.back(), "GET 00 40 08 00 00 00 00 00 00");
}
