// fuse-reset against a simulated ATtiny45 wired to a simulated device.
#include "CliFixture.h"
#include "SimulatedAttiny45.h"

#include <memory>

using pinvale::sim::Attiny45Config;
using pinvale::sim::SimulatedAttiny45;

namespace {

// Fixture that pairs the CLI harness with one simulated ATtiny45 per test; `Wire` builds the chip
// and hangs it on the device firmware, and `Run` then drives the tool against it.
class FuseResetTest : public CliTest {
protected:
    // Owned here and handed to the firmware as a raw peer pointer, so it must outlive the bus
    // attachment; TearDown relies on that.
    std::unique_ptr<SimulatedAttiny45> chip;

    // A Pinvale device with the chip wired to its lines; bricked by default.
    pinvale::sim::PinvaleFirmware& Wire(Attiny45Config config = {})
    {
        // Each call replaces any earlier chip, and the default config is the bricked one the tests
        // start from.
        chip = std::make_unique<SimulatedAttiny45>(config);
        auto& firmware = Attach().Firmware();
        // From here every line change the firmware makes reaches the chip as frames, and SDO reads
        // come from it.
        firmware.AttachPeer(chip.get());
        return firmware;
    }

    void TearDown() override
    {
        CliTest::TearDown();  // the bus lets go of the chip first
        // Destroyed only after the base teardown, so the firmware never holds a pointer to a freed
        // chip.
        chip.reset();
    }

    bool WriteInstructionSent() const
    {
        // Scans every frame the chip recorded, so any attempted fuse write counts, even one the
        // chip later ignored.
        for (const auto& frame : chip->Frames()) {
            if (frame.sdi == 0x40 && frame.sii == 0x4C) return true;  // "write fuse" command
        }
        return false;
    }
};

} // namespace

TEST_F(FuseResetTest, VerifiedResetOfABrickedChip)
{
    Wire();
    // `--yes` skips the wiring prompt; `--verify` adds the signature and fuse reads printed before
    // and after.
    const CliResult result = Run({"fuse-reset", "--yes", "--verify"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "target: ATtiny45 (signature 1E 92 06)\n"
                          "fuses before: low 0x00, high 0x5F\n"
                          "fuses written: low 0x62, high 0xDF\n"
                          "fuses after: low 0x62, high 0xDF\n");
    EXPECT_EQ(chip->FuseLow(), 0x62);
    EXPECT_EQ(chip->FuseHigh(), 0xDF);
    // Two writes: one for the low byte and one for the high byte.
    EXPECT_EQ(chip->FuseWrites(), 2u);
    EXPECT_EQ(chip->MalformedFrames(), 0u);
    EXPECT_EQ(chip->FramesWhileBusy(), 0u) << "an instruction was sent before SDO said the write was done";
}

TEST_F(FuseResetTest, JsonResultOfAVerifiedReset)
{
    // 0x12 and 0x34 come back in the JSON as 18 and 52, the signature 1E 93 0B as [30,147,11] and
    // "ATtiny85", and the written 0x62/0xDF as 98/223.
    Wire({.fuseLow = 0x12, .fuseHigh = 0x34, .signature = {0x1E, 0x93, 0x0B}});
    const CliResult result = Run({"--json", "fuse-reset", "--yes", "--verify"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"command\":\"fuse-reset\",\"verified\":true,\"chip\":\"ATtiny85\","
                          "\"signature\":[30,147,11],\"before\":{\"low\":18,\"high\":52},\"lock_bits\":255,"
                          "\"written\":{\"low\":98,\"high\":223},\"after\":{\"low\":98,\"high\":223}}\n");
}

TEST_F(FuseResetTest, PlainResetSendsTheFuseWritesAndWaitsForSdo)
{
    auto& firmware = Wire();
    firmware.SetMode(0x43);  // SDO is only readable in D4A0; the tool selects it
    const CliResult result = Run({"fuse-reset", "--yes"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "fuses written: low 0x62, high 0xDF\n");
    EXPECT_EQ(firmware.Mode(), 0x40);
    EXPECT_EQ(chip->FuseLow(), 0x62);
    EXPECT_EQ(chip->FuseHigh(), 0xDF);
    // Three lines stay driven as outputs, and the SDO bit is clear, so the chip drives SDO.
    EXPECT_EQ(firmware.Directions(), 0x07) << "SDO left to the target";
}

TEST_F(FuseResetTest, ChipThatNeverRaisesSdoFailsCleanly)
{
    for (const bool verify : {false, true}) {
        // Clears the recorded transfers each pass, so the Get count below belongs to this run
        // alone.
        bus.Reset();
        Wire({.neverRaiseSdo = true});
        std::vector<std::string> args = {"fuse-reset", "--yes"};
        if (verify) args.push_back("--verify");
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 1) << verify;
        EXPECT_EQ(result.out, "") << "no success is printed";
        EXPECT_EQ(result.err, "pinvale: Writing the fuse low byte failed: the target did not raise SDO to signal "
                              "that the write was done.\n");
        // At least 1000 Gets means the SDO poll ran to its limit rather than giving up early.
        EXPECT_GE(CountTransfers(pinvale::sim::TransferKind::Get), 1000u) << "the wait made its full count";
        // The low byte is written first, so a failed wait there must stop the run before the high
        // byte.
        EXPECT_FALSE(chip->FuseHigh() == 0xDF) << "the high byte must not be written after a failed wait";
    }
}

TEST_F(FuseResetTest, WrongSignatureStopsBeforeAnythingIsWritten)
{
    // A valid-looking signature for a part outside the 25/45/85 family.
    Wire({.signature = {0x1E, 0x95, 0x0F}});
    const CliResult result = Run({"fuse-reset", "--yes", "--verify"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "pinvale: The target's signature reads 1E 95 0F, which is not an ATtiny25, 45 or 85 "
                          "(check the wiring and the 12 V supply); nothing was written.\n");
    EXPECT_FALSE(WriteInstructionSent());
    EXPECT_EQ(chip->FuseLow(), 0x00);
    // Neither accepted nor lock-blocked writes occurred, so no write instruction reached the chip.
    EXPECT_EQ(chip->FuseWrites() + chip->BlockedFuseWrites(), 0u);
}

TEST_F(FuseResetTest, NothingWiredStopsBeforeWriting)
{
    // Firmware only, no peer: every SDO read returns 0, so the signature is 00 00 00.
    Attach();  // no chip: SDO reads low throughout
    const CliResult result = Run({"fuse-reset", "--yes", "--verify"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("signature reads 00 00 00"), std::string::npos) << result.err;
    // Only the signature was read (8 SDO reads per byte); no fuse write and
    // no SDO wait followed.
    EXPECT_EQ(CountTransfers(pinvale::sim::TransferKind::Get), 24u);
}

TEST_F(FuseResetTest, LockedChipIsReportedWhenTheReadBackDiffers)
{
    // 0xFC leaves both lock bits programmed, so the chip records fuse writes as blocked and keeps
    // its fuses.
    Wire({.lockBits = 0xFC});  // LB1 and LB2 programmed
    const CliResult result = Run({"fuse-reset", "--yes", "--verify"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: The fuses read back as low 0x00, high 0x5F instead of 0x62 and 0xDF. Lock bit "
                          "LB1 is programmed, so the chip ignores fuse writes; only a chip erase (which also erases "
                          "flash and EEPROM) clears it.\n");
    // Both byte writes were sent; the failure only shows on the read-back.
    EXPECT_EQ(chip->BlockedFuseWrites(), 2u);
}

TEST_F(FuseResetTest, PromptShowsTheWiringAndWaitsForEnter)
{
    Wire();
    // One Enter answers the prompt; without `--yes`, the run blocks on that input.
    input = "\n";
    CliResult result = Run({"fuse-reset"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(std::string(
        "Pinvale --> Fuse を消す Tiny45\n4pin (GND) --> 4pin (GND)\n5pin (PB0) --> 5pin (SDI)\n"
        "2pin (PB3) --> 6pin (SII)\n3pin (PB4) --> 2pin (SCI)\n1pin (PB5) --> 7pin (SDO)\n"
        "5V         --> 8pin (Vcc)\n12V        --> 1pin (#RESET)\nConnect them in this order, switch the 5 V "
        "and then the 12 V supply on, and press Enter (Ctrl-C cancels).\n")))
        << result.out;
    EXPECT_EQ(result.out.find("[OK]"), std::string::npos) << "a terminal has no OK button";
    EXPECT_EQ(chip->FuseLow(), 0x62);

    // With --json the prompt goes to standard error, keeping standard output JSON.
    chip->SetFuses(0, 0);
    // The same chip is reused, reset to zero fuses, so the second run programs it again.
    result = Run({"--json", "fuse-reset"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("5pin (PB0) --> 5pin (SDI)"), std::string::npos);
    // No `--verify` here, so the JSON says unverified.
    EXPECT_TRUE(result.out.starts_with("{\"command\":\"fuse-reset\",\"verified\":false,")) << result.out;
}

// End of input at the prompt: the lines were already driven low; nothing is
// programmed, the message says so, and the device drives no line afterwards.
TEST_F(FuseResetTest, UnansweredPromptPutsTheLinesBackToInputs)
{
    auto& firmware = Wire();
    // End of input with no Enter, which the tool treats as a cancel with status 2.
    input = "";
    const CliResult result = Run({"fuse-reset", "--verify"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("nothing was programmed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("driven low as outputs; they are inputs again"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--yes"), std::string::npos) << result.err;
    // No frame at all, not even a signature read, reached the chip.
    EXPECT_TRUE(chip->Frames().empty()) << "no instruction may follow an unanswered prompt";
    EXPECT_EQ(chip->FuseLow(), 0x00);
    EXPECT_EQ(firmware.Directions(), 0x00);
}
