// The console core against a fake view and the simulated device: what each
// command does to the device and to the controls, by number, with no toolkit.
#include "DialogCore.h"
#include "FakeView.h"
#include "HvspFrames.h"
#include "SimulatedAttiny45.h"
#include "SimulatedBusFixture.h"
#include "WindowRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <memory>
#include <set>
#include <thread>

using namespace pinvale::console;
using console_core_test::FakeView;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Boxes run from bit 3 of the line byte down to bit 0. A level byte of 0x03 checks the last two
// boxes and 0x06 checks the middle two.
constexpr int INPUT_BOXES[] = {IDC_IN_PB5, IDC_IN_PB4, IDC_IN_PB3, IDC_IN_PB0};

} // namespace

class DialogCoreTest : public SimulatedBusTest {
protected:
    void SetUp() override
    {
        SimulatedBusTest::SetUp();
        // The core needs the bus that the base SetUp makes, and OnInitDialog must run before any
        // command, as a toolkit would call it.
        core = std::make_unique<DialogCore>(view);
        core->OnInitDialog();
    }
    // The device closes with the core, before the fixture looks for open handles.
    void TearDown() override
    {
        core.reset();
        SimulatedBusTest::TearDown();
    }

    // Attaches a simulated device with the given ID and presses Initialize. Each test that needs
    // an open device goes through here, so a failed open shows up as a status mismatch.
    pinvale::sim::SimulatedDevice& OpenDevice(std::uint8_t id = 7)
    {
        pinvale::sim::SimulatedDevice& device = AttachPinvale(id);
        core->OnCommand(IDC_INITIALIZE);
        EXPECT_EQ(view.GetText(IDC_INIT_STATUS), "succeeded");
        return device;
    }
    // Clicks a check box or radio button the way a toolkit reports it: the
    // state changes first, then the command.
    void Toggle(int control)
    {
        view.SetCheck(control, !view.IsChecked(control));
        core->OnCommand(control);
    }
    std::size_t Transfers() const { return bus.Transfers().size(); }
    // Returns the first n bytes of the transfer at the given index. at() throws when the index is
    // past the last transfer, so a missing transfer fails the test instead of reading garbage.
    Bytes Head(std::size_t index, std::size_t n) const { return Heads(bus.Transfers(), n).at(index); }

    FakeView view;
    std::unique_ptr<DialogCore> core;
};

TEST_F(DialogCoreTest, InitDialogFillsTheIdFieldAndFocusesInitialize)
{
    EXPECT_EQ(view.GetText(IDC_ID_EDIT), "0");
    EXPECT_EQ(view.focused, IDC_INITIALIZE);
    EXPECT_FALSE(core->Device().IsInitialized());
    // Opening the dialog sends nothing to the bus.
    EXPECT_EQ(Transfers(), 0u);
}

// Every entry of the message map reaches a handler that does something with
// an open device; a number the map does not name does nothing at all.
TEST_F(DialogCoreTest, EveryMappedControlRunsAHandler)
{
    std::set<int> seen;
    for (const DialogCore::MessageMapEntry& entry : DialogCore::MessageMap()) {
        // The insert fails for a control already in the set, which flags a duplicate entry.
        EXPECT_TRUE(seen.insert(entry.control).second) << entry.control << " is mapped twice";
        EXPECT_NE(entry.handler, nullptr);
    }
    OpenDevice();
    // With the box checked, the polling entry starts a timer, which counts as touching the view.
    view.SetCheck(IDC_AUTO_POLLING, true);
    for (const DialogCore::MessageMapEntry& entry : DialogCore::MessageMap()) {
        if (entry.control == IDC_UNINITIALIZE) continue;  // would close the device for the others
        const std::size_t before = Transfers();
        // A copy of the view before the command, so its maps can be compared afterwards.
        const FakeView viewBefore = view;
        core->OnCommand(entry.control);
        const bool touchedView = view.texts != viewBefore.texts || view.timerStarts != viewBefore.timerStarts
                                 || view.warnings.size() != viewBefore.warnings.size();
        EXPECT_TRUE(Transfers() > before || touchedView) << "control " << entry.control << " did nothing";
    }
    core->OnCommand(IDC_UNINITIALIZE);
    EXPECT_EQ(view.GetText(IDC_UNINIT_STATUS), "succeeded");
}

TEST_F(DialogCoreTest, UnmappedCommandsDoNothing)
{
    OpenDevice();
    const std::size_t before = Transfers();
    const FakeView viewBefore = view;
    // Real controls that the map does not name (boxes, a radio, the edit field, a status text) are
    // mixed with numbers that name no control.
    for (int control : {IDC_DIR_PB5, IDC_OUT_PB0, IDC_MODE_D2A2, IDC_ID_EDIT, IDC_INIT_STATUS, 0, -1, 4242}) {
        core->OnCommand(control);
    }
    EXPECT_EQ(Transfers(), before);
    EXPECT_EQ(view.texts, viewBefore.texts);
    EXPECT_EQ(view.checks, viewBefore.checks);
    EXPECT_FALSE(view.endResult.has_value());
}

// --- OK, Escape, close, About -------------------------------------------------------

TEST_F(DialogCoreTest, OkRunsTheExchangeThenEnds)
{
    struct Case {
        const char* field;
        const char* warning;  // empty: the dialog ends
        std::int32_t idAfter;
    };
    // A failed exchange still stores what was parsed: "300" is out of range yet leaves 300, while
    // "abc" leaves the ID at 0.
    const Case cases[] = {
        {"abc", "Enter an integer.", 0},
        {"300", "Enter an integer between 0 and 255.", 300},
        {" 42xyz", "", 42},
        {"255", "", 255},
    };
    for (const Case& c : cases) {
        // A fresh view and core for each case, so an end result or warning from one case can't
        // leak into the next.
        FakeView fresh;
        DialogCore dialog(fresh);
        dialog.OnInitDialog();
        fresh.SetText(IDC_ID_EDIT, c.field);
        dialog.OnCommand(IDOK);
        EXPECT_EQ(dialog.IdValue(), c.idAfter) << c.field;
        if (std::string(c.warning).empty()) {
            EXPECT_TRUE(fresh.warnings.empty()) << c.field;
            EXPECT_EQ(fresh.endResult, IDOK) << c.field;
            continue;
        }
        EXPECT_EQ(fresh.warnings, std::vector<std::string>{c.warning});
        EXPECT_FALSE(fresh.endResult.has_value()) << c.field;
        EXPECT_EQ(fresh.focused, IDC_ID_EDIT) << c.field;
        // Escape still ends it, with no exchange and no warning.
        dialog.OnCommand(IDCANCEL);
        EXPECT_EQ(fresh.endResult, IDCANCEL);
        EXPECT_EQ(fresh.warnings.size(), 1u);
    }
}

TEST_F(DialogCoreTest, SystemCommands)
{
    // An invalid field would raise a warning if About or Close ran the exchange; none appears and
    // the ID stays 0.
    view.SetText(IDC_ID_EDIT, "abc");
    // The 0x0002 in the low bits shows that the core ignores them, as IsAboutCommand does.
    EXPECT_TRUE(core->OnSysCommand(IDM_ABOUTBOX | 0x0002));
    EXPECT_EQ(view.aboutShown, 1);
    EXPECT_FALSE(view.endResult.has_value());
    // Not the core's: the view gives them their default processing.
    EXPECT_FALSE(core->OnSysCommand(0xF020));  // minimise
    // The signals window, where the view has one; else default processing.
    for (const bool hasSignalsWindow : {true, false}) {
        view.hasSignalsWindow = hasSignalsWindow;
        EXPECT_EQ(core->OnSysCommand(IDM_SIGNALS | 0x0002), hasSignalsWindow);
    }
    // The view is asked in both rounds; only its answer decides whether the core claims the
    // command.
    EXPECT_EQ(view.signalsShown, 2);
    EXPECT_FALSE(view.endResult.has_value());
    // Close is Escape: no exchange, no warning.
    EXPECT_TRUE(core->OnSysCommand(SYSTEM_COMMAND_CLOSE | 0x0002));
    EXPECT_EQ(view.endResult, IDCANCEL);
    EXPECT_TRUE(view.warnings.empty());
    EXPECT_EQ(core->IdValue(), 0);
}

TEST_F(DialogCoreTest, EndingStopsPollingFirst)
{
    OpenDevice();
    // Toggle flips the box before the command, so this starts polling.
    Toggle(IDC_AUTO_POLLING);
    ASSERT_TRUE(view.timerPeriod.has_value());
    core->OnCommand(IDCANCEL);
    EXPECT_FALSE(view.timerPeriod.has_value());
    EXPECT_FALSE(core->IsPolling());
    EXPECT_EQ(view.endResult, IDCANCEL);
    // A tick that was already queued changes nothing.
    const std::size_t before = Transfers();
    // Stands for a tick that was already queued when the dialog ended.
    core->OnTimer();
    EXPECT_EQ(Transfers(), before);
}

TEST_F(DialogCoreTest, DialogEndedElsewhereStopsPolling)
{
    // Polling starts with no device open; only the timer matters here.
    Toggle(IDC_AUTO_POLLING);
    core->OnDialogEnded();
    EXPECT_FALSE(view.timerPeriod.has_value());
    EXPECT_FALSE(core->IsPolling());
    core->OnDialogEnded();  // harmless twice
    // OnDialogEnded only stops polling; it never ends the dialog itself.
    EXPECT_FALSE(view.endResult.has_value());
}

// --- Connection and identity panel -----------------------------------------------------

TEST_F(DialogCoreTest, InitializeSelectsFourDigitalLinesAndReadsTheId)
{
    view.SetCheck(IDC_MODE_D2A2, true);
    // A different radio and a hidden box beforehand show that Initialize resets both.
    view.Show(IDC_IN_PB5, false);
    OpenDevice(9);
    EXPECT_TRUE(view.IsChecked(IDC_MODE_D4A0));
    for (int radio : {IDC_MODE_D3A1, IDC_MODE_D2A2, IDC_MODE_D1A3}) EXPECT_FALSE(view.IsChecked(radio));
    for (int input : INPUT_BOXES) EXPECT_TRUE(view.Shown(input));
    ASSERT_EQ(Transfers(), 3u);  // mode, then the ID's set and get
    // Only the leading bytes of each transfer are compared.
    EXPECT_EQ(Head(0, 2), (Bytes{0x00, 0x40}));
    EXPECT_EQ(Head(1, 2), (Bytes{0x00, 0x82}));
    EXPECT_EQ(view.GetText(IDC_ID_TEXT), "9");
}

TEST_F(DialogCoreTest, InitializeWithoutADeviceFails)
{
    // No device is attached, so Initialize fails before it touches the radios or the bus.
    view.SetCheck(IDC_MODE_D2A2, true);
    core->OnCommand(IDC_INITIALIZE);
    EXPECT_EQ(view.GetText(IDC_INIT_STATUS), "failed");
    EXPECT_TRUE(view.IsChecked(IDC_MODE_D2A2));
    EXPECT_FALSE(view.IsChecked(IDC_MODE_D4A0));
    EXPECT_EQ(Transfers(), 0u);
}

TEST_F(DialogCoreTest, WriteIdSendsAValidFieldOnly)
{
    OpenDevice();
    // "12ab" is read like %d as 12, so the write goes ahead and no warning appears.
    view.SetText(IDC_ID_EDIT, "12ab");
    std::size_t before = Transfers();
    core->OnCommand(IDC_WRITE_ID);
    EXPECT_EQ(Transfers(), before + 1);
    EXPECT_EQ(Head(before, 3), (Bytes{0x00, 0x01, 12}));
    EXPECT_TRUE(view.warnings.empty());

    // Beyond the int32 range this clamps, stays out of 0 to 255, and nothing is sent.
    view.SetText(IDC_ID_EDIT, "4294967338");
    before = Transfers();
    core->OnCommand(IDC_WRITE_ID);
    EXPECT_EQ(Transfers(), before);
    EXPECT_EQ(view.warnings, std::vector<std::string>{"Enter an integer between 0 and 255."});
    EXPECT_EQ(view.focused, IDC_ID_EDIT);
}

// --- Read mode and port panel ------------------------------------------------------------

TEST_F(DialogCoreTest, ReadModeShowsTheInputBoxesOfItsDigitalLines)
{
    struct Case {
        int radio;
        std::uint8_t command;
        bool pb5, pb4, pb3;
    };
    // Each radio sends its own mode command. Every step toward more analog lines hides one more
    // box, from PB5 downward, while PB0 stays shown.
    const Case cases[] = {
        {IDC_MODE_D4A0, 0x40, true, true, true},
        {IDC_MODE_D3A1, 0x41, false, true, true},
        {IDC_MODE_D2A2, 0x42, false, false, true},
        {IDC_MODE_D1A3, 0x43, false, false, false},
    };
    OpenDevice();
    for (const Case& c : cases) {
        // Exactly one radio is checked, since the handler reads whichever is set.
        for (int radio : {IDC_MODE_D4A0, IDC_MODE_D3A1, IDC_MODE_D2A2, IDC_MODE_D1A3})
            view.SetCheck(radio, radio == c.radio);
        const std::size_t before = Transfers();
        core->OnCommand(IDC_SET_READ_MODE);
        ASSERT_EQ(Transfers(), before + 1);
        EXPECT_EQ(Head(before, 2), (Bytes{0x00, c.command}));
        EXPECT_EQ(view.Shown(IDC_IN_PB5), c.pb5) << int(c.command);
        EXPECT_EQ(view.Shown(IDC_IN_PB4), c.pb4) << int(c.command);
        EXPECT_EQ(view.Shown(IDC_IN_PB3), c.pb3) << int(c.command);
        EXPECT_TRUE(view.Shown(IDC_IN_PB0));
    }
}

TEST_F(DialogCoreTest, SetReadModeWithNoRadioCheckedSendsNothing)
{
    OpenDevice();
    // Initialize left only D4A0 checked, so unchecking it leaves no radio at all.
    view.SetCheck(IDC_MODE_D4A0, false);
    const std::size_t before = Transfers();
    core->OnCommand(IDC_SET_READ_MODE);
    EXPECT_EQ(Transfers(), before);
}

TEST_F(DialogCoreTest, EachRowOfBoxesIsOneLineByte)
{
    struct Case {
        std::vector<int> checked;
        std::uint8_t bits;
    };
    // Indexes name boxes in PB5, PB4, PB3, PB0 order, so index 0 is bit 3 (0x08) and index 3 is
    // bit 0 (0x01).
    const Case cases[] = {
        {{}, 0x00},
        {{0}, 0x08},
        {{1}, 0x04},
        {{2}, 0x02},
        {{3}, 0x01},
        {{0, 3}, 0x09},
        {{0, 1, 2, 3}, 0x0F},
    };
    const int directions[] = {IDC_DIR_PB5, IDC_DIR_PB4, IDC_DIR_PB3, IDC_DIR_PB0};
    const int outputs[] = {IDC_OUT_PB5, IDC_OUT_PB4, IDC_OUT_PB3, IDC_OUT_PB0};
    OpenDevice();
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < 4; ++i) {
            const bool on = std::find(c.checked.begin(), c.checked.end(), static_cast<int>(i)) != c.checked.end();
            view.SetCheck(directions[i], on);
            view.SetCheck(outputs[3 - i], on);  // the other row mirrored, to tell them apart
        }
        const std::size_t before = Transfers();
        core->OnCommand(IDC_SET_DIRECTION);
        core->OnCommand(IDC_WRITE_DATA);
        ASSERT_EQ(Transfers(), before + 2);
        // Reverses the four bits to match the mirrored output row. With only index 0 checked the
        // bits are 0x08, the output row has PB0 checked, and (0x08 & 8) >> 3 gives 0x01.
        const auto mirrored = static_cast<std::uint8_t>(((c.bits & 1) << 3) | ((c.bits & 2) << 1) | ((c.bits & 4) >> 1)
                                                        | ((c.bits & 8) >> 3));
        EXPECT_EQ(Head(before, 3), (Bytes{0x00, 0x02, c.bits}));
        // The write sends the output byte, then 0x0F in every case.
        EXPECT_EQ(Head(before + 1, 4), (Bytes{0x00, 0x00, mirrored, 0x0F}));
    }
}

TEST_F(DialogCoreTest, ReadDataShowsTheReply)
{
    pinvale::sim::SimulatedDevice& device = OpenDevice();
    // Mode 0x42 carries two analog values. Analog 0 shows in the ADC0 text, analog 1 in the ADC2
    // text, and the third text falls back to "---".
    device.Firmware().SetMode(0x42);
    device.Firmware().SetAnalog(0, 256);
    device.Firmware().SetAnalog(1, 1023);
    // All lines are inputs, so the external levels are what the read returns.
    device.Firmware().SetDirections(0x00);
    device.Firmware().SetExternalLevels(0x03);  // the two digital lines of the mode high
    core->OnCommand(IDC_READ_DATA);
    EXPECT_EQ(view.GetText(IDC_ADC0_TEXT), "256");
    EXPECT_EQ(view.GetText(IDC_ADC2_TEXT), "1023");
    EXPECT_EQ(view.GetText(IDC_ADC3_TEXT), "---");
    const bool expected[] = {false, false, true, true};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(view.IsChecked(INPUT_BOXES[i]), expected[i]) << i;
    // Each successful read hands its parsed reply to the view once.
    ASSERT_EQ(view.stateReads.size(), 1u);
    EXPECT_EQ(view.stateReads[0].modeCode, 0x42);

    // A failed get changes nothing, and hands nothing to the view's extras.
    device.Fault().get = true;
    const FakeView before = view;
    core->OnCommand(IDC_READ_DATA);
    EXPECT_EQ(view.texts, before.texts);
    EXPECT_EQ(view.checks, before.checks);
    EXPECT_EQ(view.stateReads.size(), 1u);
}

TEST_F(DialogCoreTest, HandlersSendNothingWithoutAnOpenDevice)
{
    // The device exists on the bus but Initialize was never pressed, so nothing may reach it.
    AttachPinvale(7);  // attached, never opened
    view.SetText(IDC_ID_EDIT, "42");
    view.SetCheck(IDC_MODE_D1A3, true);
    // Every button that talks to the device is pressed in turn, and each must leave the bus and
    // the texts untouched.
    for (int button : {IDC_READ_VERSION, IDC_READ_ID, IDC_WRITE_ID, IDC_SET_READ_MODE, IDC_SET_DIRECTION,
                       IDC_WRITE_DATA, IDC_READ_DATA, IDC_BENCH_WRITE, IDC_BENCH_READ}) {
        const FakeView before = view;
        core->OnCommand(button);
        EXPECT_EQ(Transfers(), 0u) << button;
        EXPECT_EQ(view.texts, before.texts) << button;
        EXPECT_EQ(view.hidden, before.hidden) << button;
    }
    EXPECT_EQ(core->IdValue(), 42);  // Write ID took the field all the same
    EXPECT_FALSE(core->Device().IsInitialized());
}

// --- Polling -------------------------------------------------------------------------------

TEST_F(DialogCoreTest, AutoPollingRunsTheTimerAndReadsOnEachTick)
{
    pinvale::sim::SimulatedDevice& device = AttachPinvale(7);
    Toggle(IDC_AUTO_POLLING);
    EXPECT_TRUE(core->IsPolling());
    // The core asks for a 50 ms period.
    EXPECT_EQ(view.timerPeriod, 50u);
    // The timer runs before any device is open, and a tick then does nothing.
    core->OnTimer();  // no device open: nothing
    EXPECT_EQ(Transfers(), 0u);
    core->OnCommand(IDC_INITIALIZE);
    // All four external lines high, so the next poll checks the PB5 box.
    device.Firmware().SetExternalLevels(0x0F);
    std::size_t before = Transfers();
    core->OnTimer();
    core->OnTimer();
    EXPECT_EQ(Transfers(), before + 2);
    EXPECT_TRUE(view.IsChecked(IDC_IN_PB5));
    // A second click while polling starts no second timer.
    view.SetCheck(IDC_AUTO_POLLING, true);
    core->OnCommand(IDC_AUTO_POLLING);
    // Still one start: the core checks its own polling state, not just the box.
    EXPECT_EQ(view.timerStarts, 1);
    Toggle(IDC_AUTO_POLLING);
    EXPECT_FALSE(core->IsPolling());
    EXPECT_FALSE(view.timerPeriod.has_value());
    before = Transfers();
    core->OnTimer();
    EXPECT_EQ(Transfers(), before);
    // The view hears each real change once: on, then off.
    EXPECT_EQ(view.pollingChanges, (std::vector<bool>{true, false}));
}

// Another program holding the device makes a poll fail after a short wait,
// not after the library's full wait of over five seconds: the dialog stays
// usable, keeps what it shows, and polls again once the device is free.
TEST_F(DialogCoreTest, APollWaitsOnlyBrieflyForADeviceHeldElsewhere)
{
    pinvale::sim::SimulatedDevice& device = OpenDevice();
    device.Firmware().SetExternalLevels(0x0F);
    Toggle(IDC_AUTO_POLLING);
    core->OnTimer();
    ASSERT_TRUE(view.IsChecked(IDC_IN_PB5));
    device.Firmware().SetExternalLevels(0x00);

    // A value request's set keeps the lock until its get, on another thread.
    std::promise<bool> holding;
    std::promise<void> release;
    // Another handle opens any device and sends a read-ID request without reading the reply, so
    // the lock stays taken until release is set.
    std::thread holder([&] {
        CMorvikPinvale other;
        std::vector<unsigned char> report(9);
        report[pinvale::COMMAND_OFFSET] = pinvale::CMD_READ_ID;
        holding.set_value(other.Initialize(ANY_DEVICE_ID) != 0 && other.WriteRAW(report.data()) != 0);
        release.get_future().wait();
        other.ReadRAW(report.data());
    });
    // Waits until the other handle holds the device before timing the poll.
    const bool held = holding.get_future().get();
    const auto start = std::chrono::steady_clock::now();
    core->OnTimer();
    const auto waited = std::chrono::steady_clock::now() - start;
    release.set_value();
    holder.join();

    // Checked only after join: an early return from ASSERT would otherwise destroy a joinable
    // thread, which calls std::terminate.
    ASSERT_TRUE(held);
    EXPECT_LT(waited, std::chrono::seconds(2)) << "the poll waited for the library's full bound";
    EXPECT_TRUE(view.IsChecked(IDC_IN_PB5)) << "a failed poll keeps what the dialog shows";
    core->OnTimer();
    EXPECT_FALSE(view.IsChecked(IDC_IN_PB5)) << "the next poll reads the device again";
}

TEST_F(DialogCoreTest, PollingIsOffWhenTheViewGivesNoTimer)
{
    // StartTimer now returns false, as a toolkit out of timers would.
    view.refuseTimer = true;
    Toggle(IDC_AUTO_POLLING);
    EXPECT_FALSE(core->IsPolling());
    // The box was turned on, but the core reports only the outcome, polling off.
    EXPECT_EQ(view.pollingChanges, std::vector<bool>{false});
}

TEST_F(DialogCoreTest, TicksGoOnWhileAWarningIsOpen)
{
    OpenDevice();
    Toggle(IDC_AUTO_POLLING);
    std::size_t ticksRead = 0;
    // Three ticks run inside the open warning, and each must still read the device with one
    // transfer.
    view.whileWarningOpen = [&] {
        const std::size_t before = Transfers();
        for (int i = 0; i < 3; ++i) core->OnTimer();
        ticksRead = Transfers() - before;
    };
    // "x" is not an integer, so Write ID opens a warning.
    view.SetText(IDC_ID_EDIT, "x");
    core->OnCommand(IDC_WRITE_ID);
    EXPECT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(ticksRead, 3u);
}

// --- Benchmarks and fuse reset ----------------------------------------------------------------

TEST_F(DialogCoreTest, BenchmarksTimeAThousandTransfers)
{
    pinvale::sim::SimulatedDevice& device = OpenDevice();
    view.SetCheck(IDC_OUT_PB5, true);
    view.SetCheck(IDC_OUT_PB0, true);
    constexpr std::uint64_t MS = pinvale::throughput::NANOSECONDS_PER_MILLISECOND;
    // The start value wraps below zero in uint64, so the end minus the start is 704 + 296 = 1000
    // ms modulo 2^64; 1000 transfers in one second gives 1000.0 per second.
    std::vector<std::uint64_t> ticks{0 - 296 * MS, 704 * MS};  // across the clock's wrap
    std::size_t next = 0;
    // Calls alternate between the two values, so each benchmark reads the first as its start and
    // the second as its end.
    core->SetTickCounter([&] { return ticks[next++ % 2]; });
    std::size_t before = Transfers();
    core->OnCommand(IDC_BENCH_WRITE);
    ASSERT_EQ(Transfers(), before + 1000);
    // The outputs checked for PB5 and PB0 give the data byte 0x09 in every written transfer.
    EXPECT_EQ(Head(Transfers() - 1, 4), (Bytes{0x00, 0x00, 0x09, 0x0F}));
    EXPECT_EQ(view.GetText(IDC_BENCH_WRITE_RESULT), "write time = 1000[ms] --> 4bit x 1000.0times/sec\n");

    device.Firmware().SetDirections(0x00);
    device.Firmware().SetExternalLevels(0x06);
    // 1000 reads in 13 - 10 = 3 ms give 1000 / 0.003 = 333333.3 per second.
    ticks = {10 * MS, 13 * MS};
    before = Transfers();
    core->OnCommand(IDC_BENCH_READ);
    ASSERT_EQ(Transfers(), before + 1000);
    EXPECT_EQ(view.GetText(IDC_BENCH_READ_RESULT), "read time = 3[ms] --> 4bit x 333333.3times/sec\n");
    const bool expected[] = {false, true, true, false};
    // The last reply is shown: levels 0x06 check the PB4 and PB3 boxes.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(view.IsChecked(INPUT_BOXES[i]), expected[i]) << i;
    EXPECT_TRUE(view.stateReads.empty());  // the benchmark's replies are not samples
}

TEST_F(DialogCoreTest, FuseResetPromptsThenResetsABrickedChip)
{
    pinvale::sim::Attiny45Config config;
    config.fuseLow = 0x00;
    // The chip starts with these fuses instead of the defaults, and the reset must overwrite both.
    config.fuseHigh = 0x5F;
    pinvale::sim::SimulatedDevice& device = AttachPinvale(7);
    pinvale::sim::SimulatedAttiny45& chip = device.AttachAttiny45(config);
    std::size_t transfersAtPrompt = 0;
    // Records how many transfers went out before the prompt opened.
    view.whileWarningOpen = [&] { transfersAtPrompt = Transfers(); };
    const FakeView before = view;
    core->OnCommand(IDC_RESET_FUSE);
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(view.warnings[0], pinvale::hvsp::WiringPrompt(pinvale::hvsp::CONFIRM_WITH_OK));
    EXPECT_GT(transfersAtPrompt, 0u);  // the lines are held low before the prompt
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(chip.FuseHigh(), 0xDF);
    EXPECT_TRUE(core->Device().IsInitialized());  // opened on demand
    EXPECT_EQ(view.texts, before.texts);          // and nothing shown afterwards
}

// PINVALE_HVSP_TRACE names a file for the reset's trace: a dump with one
// rising SCI edge (PB4, wire ") per bit of every frame the chip received. A
// file that cannot be made is said in a warning and the reset goes on.
TEST_F(DialogCoreTest, FuseResetWritesTheTraceTheEnvironmentAsksFor)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pinvale-console-trace-" + std::to_string(Transfers()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder name carries the test's name, so each test gets its own folder in the temporary
    // directory.
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "reset.vcd").string();
    pinvale::sim::SimulatedAttiny45& chip = AttachPinvale(7).AttachAttiny45();
    // Sets the process's environment variable to the trace path before the reset reads it.
    ASSERT_TRUE(SetProcessVariable(pinvale::console::FUSE_RESET_TRACE_VARIABLE, path.c_str()));
    core->OnCommand(IDC_RESET_FUSE);
    std::ifstream in(path, std::ios::binary);
    const std::string trace{std::istreambuf_iterator<char>(in), {}};
    std::size_t risingEdges = 0;
    // Counts the lines where the signal with identifier " goes to 1; at 11 per frame, that is one
    // for each bit of every frame.
    for (std::size_t at = trace.find("\n1\"\n"); at != std::string::npos; at = trace.find("\n1\"\n", at + 1)) ++risingEdges;
    EXPECT_EQ(risingEdges, 11 * chip.Frames().size());
    EXPECT_EQ(chip.FuseLow(), 0x62);
    EXPECT_EQ(view.warnings.size(), 1u) << "the wiring prompt only";

    // A path inside a folder that does not exist can't be opened, so the reset warns about the
    // file and still runs.
    const std::string missing = (folder / "missing" / "reset.vcd").string();
    ASSERT_TRUE(SetProcessVariable(pinvale::console::FUSE_RESET_TRACE_VARIABLE, missing.c_str()));
    core->OnCommand(IDC_RESET_FUSE);
    // Clears the variable so that later resets write no trace.
    ASSERT_TRUE(SetProcessVariable(pinvale::console::FUSE_RESET_TRACE_VARIABLE, nullptr));
    ASSERT_EQ(view.warnings.size(), 3u);
    // The file's warning comes first and gives the path and the system's reason, and the wiring
    // prompt follows.
    EXPECT_EQ(view.warnings[1], "Cannot write '" + missing + "': No such file or directory. The fuse reset runs without its trace.");
    EXPECT_EQ(view.warnings[2], pinvale::hvsp::WiringPrompt(pinvale::hvsp::CONFIRM_WITH_OK));
    // The stream is closed first so the file isn't held open while the folder is removed.
    in.close();
    std::filesystem::remove_all(folder);
}
