// The programmer against a scripted port (failures, wait limits) and against
// the simulated ATtiny45 through CMorvikPinvale (writes, reads, lock bits).
#include "FuseResetSequence.h"
#include "HvspFixture.h"

#include <deque>
#include <vector>

using namespace pinvale::hvsp;
using pinvale::sim::Attiny45Config;
using pinvale::sim::TransferKind;

namespace {

// Records every call; fails the call with the given number (1-based, over
// all calls), and answers state reads from a script (then SDO low).
class ScriptedPort final : public LinePort {
public:
    // Zero never matches, because Next pre-increments from 1. The default port therefore never
    // fails.
    int failCall = 0;
    std::deque<LineState> reads;
    // Counts calls of every kind, while writes and stateReads count only their own kind. A failing
    // call is still counted.
    int calls = 0;
    int writes = 0;
    int stateReads = 0;

    bool Write(std::uint8_t, std::uint8_t) override { ++writes; return Next(); }
    bool SetDirection(std::uint8_t) override { return Next(); }
    bool SetReadMode(pinvale::ReadMode) override { return Next(); }
    // When the script is empty, the read answers SDO low. A scripted state keeps its own ok only
    // if this call did not fail as well.
    LineState ReadLines() override
    {
        ++stateReads;
        const bool ok = Next();
        if (reads.empty()) return {0x00, ok};
        LineState state = reads.front();
        reads.pop_front();
        state.ok = state.ok && ok;
        return state;
    }

private:
    bool Next() { return ++calls != failCall; }
};

} // namespace

TEST(HvspProgrammer, WaitStopsAtFirstHighSdo)
{
    ScriptedPort port;
    // The first read has the other lines high but the SDO bit 0x08 clear, so it does not end the
    // wait. The third read ends it, and the fourth is never read.
    port.reads = {{0x07, true}, {0x00, true}, {0x08, true}, {0x08, true}};
    Programmer programmer(port);
    EXPECT_EQ(programmer.WaitForSdoHigh(), Status::Ok);
    EXPECT_EQ(programmer.LastWaitReads(), 3);
}

TEST(HvspProgrammer, WaitGivesUpAfterItsLimit)
{
    ScriptedPort port;
    Programmer programmer(port);
    // With an empty script SDO stays low, so the default limit of 1000 reads is used up.
    EXPECT_EQ(programmer.WaitForSdoHigh(), Status::SdoTimedOut);
    EXPECT_EQ(programmer.LastWaitReads(), 1000);
    EXPECT_EQ(port.stateReads, 1000);

    // The second constructor argument sets the read limit. The port is reused with its script
    // still empty.
    Programmer shortWait(port, 5);
    EXPECT_EQ(shortWait.WaitForSdoHigh(), Status::SdoTimedOut);
    EXPECT_EQ(shortWait.LastWaitReads(), 5);
}

TEST(HvspProgrammer, FailedReadEndsTheWait)
{
    ScriptedPort port;
    // The second read shows SDO high but failed, so the wait reports TransferFailed rather than
    // Ok, and the read still counts.
    port.reads = {{0x00, true}, {0x08, false}};
    Programmer programmer(port);
    EXPECT_EQ(programmer.WaitForSdoHigh(), Status::TransferFailed);
    EXPECT_EQ(programmer.LastWaitReads(), 2);
}

TEST(HvspProgrammer, FailedWriteStopsTheSequence)
{
    ScriptedPort port;
    // A frame is 23 writes, so call 30 is the seventh write of the second instruction. The failing
    // write is counted, and no later call is made, so there is no wait.
    port.failCall = 30;  // in the second instruction
    Programmer programmer(port);
    EXPECT_EQ(programmer.WriteFuseLow(DEFAULT_FUSE_LOW), Status::TransferFailed);
    EXPECT_EQ(port.writes, 30);
    EXPECT_EQ(port.stateReads, 0);

    ScriptedPort readPort;
    // Call 52 comes after two frames of 23 writes each. Reading stops at the failed state read and
    // yields no value.
    readPort.failCall = 23 * 2 + 6;  // the second state read of the last frame
    Programmer reader(readPort);
    EXPECT_FALSE(reader.ReadFuseLow().has_value());
    EXPECT_EQ(readPort.calls, 23 * 2 + 6);
    EXPECT_EQ(readPort.stateReads, 2);
}

TEST(HvspProgrammer, HoldAndRelease)
{
    ScriptedPort port;
    Programmer programmer(port);
    EXPECT_EQ(programmer.HoldLinesLow(), Status::Ok);
    EXPECT_EQ(programmer.ReleaseSdo(), Status::Ok);
    // The second port call of the next HoldLinesLow fails, so it must report the failure instead
    // of carrying on.
    port.failCall = port.calls + 2;
    EXPECT_EQ(programmer.HoldLinesLow(), Status::TransferFailed);
}

TEST(HvspProgrammer, StatusTexts)
{
    EXPECT_STREQ(StatusText(Status::Ok), "done");
    EXPECT_NE(std::string(StatusText(Status::SdoTimedOut)).find("SDO"), std::string::npos);
    EXPECT_NE(std::string(StatusText(Status::TransferFailed)).find("failed"), std::string::npos);
}

// Over the simulated bus: the library class, the programmer and the chip.
class HvspProgrammerOnChip : public HvspBusTest {
protected:
    // Members are built in declaration order: the device, then the port that wraps it, then the
    // programmer on that port. The device starts closed.
    CMorvikPinvale device;
    DevicePort<CMorvikPinvale> port{device};
    Programmer programmer{port};

    // The device is closed before the base TearDown checks that no handle is left open.
    void TearDown() override
    {
        device.Uninitialize();
        HvspBusTest::TearDown();
    }
};

TEST_F(HvspProgrammerOnChip, ResetsABrickedChip)
{
    auto& chip = AttachBrickedChip();
    EXPECT_TRUE(ResetFuses(port, {}).Succeeded());
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
    EXPECT_EQ(chip.FuseWrites(), 2u);
    EXPECT_EQ(chip.MalformedFrames(), 0u);
    EXPECT_EQ(chip.UnknownInstructions(), 0u);
    EXPECT_EQ(chip.FramesWhileBusy(), 0u);
    // Eight frames: four instructions for each fuse group.
    EXPECT_EQ(chip.Frames().size(), 8u);
    // Reading back through the same port checks the written values the way the chip reports them,
    // not only through the simulator's accessors.
    EXPECT_EQ(programmer.ReadFuseLow(), 0x62);
    EXPECT_EQ(programmer.ReadFuseHigh(), 0xDF);
}

TEST_F(HvspProgrammerOnChip, ReadsEveryByte)
{
    Attiny45Config config;
    config.fuseExtended = 0xFE;
    config.lockBits = 0xFE;
    auto& chip = AttachBrickedChip(config);
    // ReleaseSdo (the programming directions) comes before the reads, so that the chip can drive
    // SDO.
    programmer.ReleaseSdo();
    EXPECT_EQ(programmer.ReadSignature(), (Signature{0x1E, 0x92, 0x06}));
    EXPECT_EQ(programmer.ReadFuseLow(), 0x00);
    EXPECT_EQ(programmer.ReadFuseHigh(), 0x5F);
    EXPECT_EQ(programmer.ReadFuseExtended(), 0xFE);
    EXPECT_EQ(programmer.ReadLockBits(), 0xFE);
    EXPECT_EQ(chip.MalformedFrames(), 0u);

    // Alternating and edge patterns catch a bit shifted either way.
    for (std::uint8_t value : {0x01, 0x80, 0xAA, 0x55, 0xFF, 0x00, 0x62, 0xDF}) {
        // The low fuse gets the value and the high fuse its complement. A bit shifted either way
        // reads differently, for example 0x01 read as 0x02.
        chip.SetFuses(value, static_cast<std::uint8_t>(~value));
        EXPECT_EQ(programmer.ReadFuseLow(), value);
        EXPECT_EQ(programmer.ReadFuseHigh(), static_cast<std::uint8_t>(~value));
    }
}

TEST_F(HvspProgrammerOnChip, OtherSignatureIsReadAsItIs)
{
    auto& chip = AttachBrickedChip();
    chip.SetSignature({0x1E, 0x95, 0x0F});
    programmer.ReleaseSdo();
    const auto signature = programmer.ReadSignature();
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(*signature, (Signature{0x1E, 0x95, 0x0F}));
    EXPECT_EQ(ChipName(*signature), nullptr);
}

TEST_F(HvspProgrammerOnChip, WaitReadsFollowTheChipsWriteTime)
{
    // The chip keeps SDO low for busyStateReads reads, so the wait takes busy+1 reads, the last
    // one high. For each value, the bus is reset and the device closed again, so the next round
    // opens it afresh.
    for (int busy : {0, 1, 7}) {
        bus.Reset();
        Attiny45Config config;
        config.busyStateReads = busy;
        auto& chip = AttachBrickedChip(config);
        programmer.ReleaseSdo();
        EXPECT_EQ(programmer.WriteFuseLow(0x62), Status::Ok);
        EXPECT_EQ(programmer.LastWaitReads(), busy + 1) << busy;
        EXPECT_EQ(chip.FuseLow(), 0x62);
        device.Uninitialize();
    }
}

TEST_F(HvspProgrammerOnChip, ChipThatNeverRaisesSdoTimesOut)
{
    Attiny45Config config;
    config.neverRaiseSdo = true;
    auto& chip = AttachBrickedChip(config);
    const FuseResetResult result = ResetFuses(port, {});
    EXPECT_EQ(result.status, Status::SdoTimedOut);
    EXPECT_EQ(result.failedStep, FuseResetStep::WriteFuseLow);
    EXPECT_EQ(CountTransfers(TransferKind::Get), 1000u);
    // The default plan stops at the timed-out wait. That leaves 4 setup sets plus 4×23 = 92
    // low-group writes, and no high group.
    EXPECT_EQ(CountTransfers(TransferKind::Set), 4u + 92u);  // stopped after the first group
    EXPECT_TRUE(chip.Busy());
}

TEST_F(HvspProgrammerOnChip, LockBitOneKeepsTheFuses)
{
    Attiny45Config config;
    config.lockBits = 0xFE;  // LB1 programmed
    auto& chip = AttachBrickedChip(config);
    EXPECT_TRUE(ResetFuses(port, {}).Succeeded());  // the chip still signals "done"
    // Each of the two fuse writes is counted as blocked, while the fuses keep their bricked
    // values.
    EXPECT_EQ(chip.BlockedFuseWrites(), 2u);
    EXPECT_EQ(programmer.ReadFuseLow(), 0x00);
    EXPECT_EQ(programmer.ReadFuseHigh(), 0x5F);

    // Only a chip erase unlocks them.
    for (Instruction instruction : {Instruction{0x80, 0x4C}, Instruction{0x00, 0x64}, Instruction{0x00, 0x6C}}) {
        ASSERT_EQ(programmer.SendInstruction(instruction), Status::Ok);
    }
    // The wait has to end before the lock bits are read. After the erase they read 0xFF, and the
    // reset then succeeds.
    EXPECT_EQ(programmer.WaitForSdoHigh(), Status::Ok);
    EXPECT_EQ(programmer.ReadLockBits(), 0xFF);
    EXPECT_TRUE(ResetFuses(port, {}).Succeeded());
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
}

TEST_F(HvspProgrammerOnChip, LockBitsCanOnlyBeProgrammed)
{
    auto& chip = AttachBrickedChip();
    programmer.ReleaseSdo();
    for (Instruction instruction : {Instruction{0x20, 0x4C}, Instruction{0xFD, 0x2C}, Instruction{0x00, 0x64},
                                    Instruction{0x00, 0x6C}}) {
        ASSERT_EQ(programmer.SendInstruction(instruction), Status::Ok);
    }
    EXPECT_EQ(programmer.WaitForSdoHigh(), Status::Ok);
    // The chip's lock bits and the programmer's readback agree on the written value.
    EXPECT_EQ(chip.LockBits(), 0xFD);
    EXPECT_EQ(programmer.ReadLockBits(), 0xFD);
}

TEST_F(HvspProgrammerOnChip, NoDeviceFailsAtTheFirstWrite)
{
    bus.Attach(); // a device, but unplugged
    bus.Device(0).Unplug();
    // With the device unplugged, each operation fails at its first transfer, and a read yields an
    // empty optional rather than a value.
    EXPECT_EQ(programmer.HoldLinesLow(), Status::TransferFailed);
    EXPECT_EQ(programmer.WriteFuseLow(DEFAULT_FUSE_LOW), Status::TransferFailed);
    EXPECT_FALSE(programmer.ReadSignature().has_value());
}
