// The console's Win32 view on the simulated device, driven by control number
// from another thread as a user would drive it: clicks, typed text, check
// states, the window menu, Escape and close, and answers to its modal boxes.
#include "ConsoleWin32Driver.h"
#include "ReadModeCases.h"
#include "Resource.h"

#include "HvspFrames.h"
#include "PinvaleProtocol.h"
#include "SimulatedAttiny45.h"
#include "SimulatedBus.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using console_test::ConsoleDriver;
using console_test::READ_MODE_CASES;
using console_test::ReadModeCase;
using console_test::SeenBox;
using console_test::WaitFor;
using pinvale::sim::Attiny45Config;
using pinvale::sim::SimulatedAttiny45;
using pinvale::sim::SimulatedBus;
using pinvale::sim::TransferKind;

// The four result fields that every test expects to read "-----" before any command has run.
const int STATUS_TEXTS[] = {IDC_INIT_STATUS, IDC_UNINIT_STATUS, IDC_BENCH_WRITE_RESULT, IDC_BENCH_READ_RESULT};
// The order is PB5, PB4, PB3, PB0, which runs from the highest to the lowest of the four line
// bits. SetDirectionWriteDataAndReadData relies on this, matching index i to bit 3 - i of the line
// byte.
const int INPUT_BOXES[] = {IDC_IN_PB5, IDC_IN_PB4, IDC_IN_PB3, IDC_IN_PB0};
// Index i pairs with analog input i, which SetUp sets to 512, 1023 and 42.
const int ADC_TEXTS[] = {IDC_ADC0_TEXT, IDC_ADC2_TEXT, IDC_ADC3_TEXT};

// One simulated Pinvale, ID 7, firmware version 3, with analog values and a
// "bricked" ATtiny45 on its lines; the bus records the transfers.
class ConsoleWin32Test : public ::testing::Test {
protected:
    // Runs before each test, and WriteIdWithGoodAndBadValues calls it again for each of its cases.
    // The bus is reset before recording starts, so each run begins with no devices and no recorded
    // transfers.
    void SetUp() override
    {
        SimulatedBus::Instance().Reset();
        SimulatedBus::Instance().StartRecording();
        pinvale::sim::DeviceConfig config;
        config.id = 7;
        config.version = 3;
        auto& device = SimulatedBus::Instance().Attach(config);
        device.Firmware().SetAnalog(0, 512);
        device.Firmware().SetAnalog(1, 1023);
        device.Firmware().SetAnalog(2, 42);
        Attiny45Config chip;
        chip.busyStateReads = 5;
        // The chip belongs to the attached device. The pointer is only good until the bus is next
        // reset.
        m_chip = &device.AttachAttiny45(chip);
    }
    void TearDown() override
    {
        // Resets before recording stops, so nothing attached here outlives the test.
        SimulatedBus::Instance().Reset();
        SimulatedBus::Instance().StopRecording();
    }

    // Counts the recorded Get transfers, adding each comparison as 0 or 1.
    // AutoPollingTicksAlsoBehindTheAboutBox compares this count against the polling ticks.
    static std::size_t Gets()
    {
        std::size_t count = 0;
        for (const auto& transfer : SimulatedBus::Instance().Transfers()) count += transfer.kind == TransferKind::Get;
        return count;
    }
    // Returns the texts in the order ADC0, ADC2, ADC3, to compare them whole against a vector.
    static std::vector<std::string> AdcTexts(const ConsoleDriver& console)
    {
        return {console.Text(IDC_ADC0_TEXT), console.Text(IDC_ADC2_TEXT), console.Text(IDC_ADC3_TEXT)};
    }

    SimulatedAttiny45* m_chip = nullptr;
};

TEST_F(ConsoleWin32Test, OpensAsItsTemplatesSay)
{
    ConsoleDriver console;
    for (int text : STATUS_TEXTS) EXPECT_EQ(console.Text(text), "-----") << text;
    EXPECT_EQ(console.Text(IDC_VERSION_TEXT), "Version");
    EXPECT_EQ(console.Text(IDC_ID_TEXT), "ID");
    EXPECT_EQ(console.Text(IDC_ID_EDIT), "0");
    EXPECT_EQ(AdcTexts(console), (std::vector<std::string>{"ADC0", "ADC2", "ADC3"}));
    for (int radio : {IDC_MODE_D4A0, IDC_MODE_D3A1, IDC_MODE_D2A2, IDC_MODE_D1A3}) EXPECT_FALSE(console.Checked(radio));
    // Before Initialize, the input boxes are disabled.
    for (int box : INPUT_BOXES) EXPECT_FALSE(IsWindowEnabled(console.Item(box)));
    EXPECT_EQ(console.Focus(), console.Item(IDC_INITIALIZE));
    // One icon, the program's, for both window icons and the drag image.
    const LRESULT icon = SendMessageW(console.Dialog(), WM_GETICON, ICON_BIG, 0);
    EXPECT_NE(icon, 0);
    EXPECT_EQ(SendMessageW(console.Dialog(), WM_GETICON, ICON_SMALL, 0), icon);
    EXPECT_EQ(SendMessageW(console.Dialog(), WM_QUERYDRAGICON, 0, 0), icon);

    // The window menu ends with a separator and the About entry.
    HMENU menu = GetSystemMenu(console.Dialog(), FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    wchar_t entry[64] = {};
    // The menu is read by position, counting back from the end, because the entries the system
    // puts before the program's own may vary.
    GetMenuStringW(menu, count - 1, entry, 64, MF_BYPOSITION);
    EXPECT_EQ(console_test::Utf8(entry), "&About TestMorvikPinvale...");
    EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);
    EXPECT_TRUE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
    // Before them the signals window's entry, with its key.
    EXPECT_EQ(GetMenuItemID(menu, count - 3), IDM_SIGNALS);
    GetMenuStringW(menu, count - 3, entry, 64, MF_BYPOSITION);
    EXPECT_EQ(console_test::Utf8(entry), "&Signals...\tCtrl+G");
    EXPECT_TRUE(GetMenuState(menu, count - 4, MF_BYPOSITION) & MF_SEPARATOR);
}

// The centre of a window's rectangle, in screen pixels.
POINT Centre(HWND window)
{
    RECT r{};
    EXPECT_TRUE(GetWindowRect(window, &r));
    // Integer halving can lose half a pixel. That is why the comparisons below allow a difference
    // of 1.
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(ConsoleWin32Test, BothDialogsOpenCentredInTheWorkArea)
{
    ConsoleDriver console;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(console.Dialog(), MONITOR_DEFAULTTONEAREST), &monitor));
    const RECT& area = monitor.rcWork;
    const POINT areaCentre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    const POINT dialog = Centre(console.Dialog());
    EXPECT_NEAR(dialog.x, areaCentre.x, 1);
    EXPECT_NEAR(dialog.y, areaCentre.y, 1);

    // The About box over the dialog, which is centred in the work area.
    PostMessageW(console.Dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND box = console.WaitForBox();
    ASSERT_NE(box, nullptr);
    const POINT about = Centre(box);
    EXPECT_NEAR(about.x, dialog.x, 1);
    EXPECT_NEAR(about.y, dialog.y, 1);
    RECT boxRect{};
    GetWindowRect(box, &boxRect);
    EXPECT_GE(boxRect.left, area.left);
    EXPECT_GE(boxRect.top, area.top);
    EXPECT_LE(boxRect.right, area.right);
    EXPECT_LE(boxRect.bottom, area.bottom);
    // AnswerBox closes the box, so the dialog is free again when the test ends.
    EXPECT_EQ(console.AnswerBox().title, "About TestMorvikPinvale");
}

TEST_F(ConsoleWin32Test, InitializeReadVersionReadIdAndUninitialize)
{
    ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    EXPECT_EQ(console.Text(IDC_INIT_STATUS), "succeeded");
    EXPECT_TRUE(console.Checked(IDC_MODE_D4A0));
    // Initialize reads the device's ID, which is 7, and checks the D4A0 radio button.
    EXPECT_EQ(console.Text(IDC_ID_TEXT), "7");
    console.Click(IDC_READ_VERSION);
    EXPECT_EQ(console.Text(IDC_VERSION_TEXT), "3");
    console.Click(IDC_UNINITIALIZE);
    EXPECT_EQ(console.Text(IDC_UNINIT_STATUS), "succeeded");
    // Uninitialize must leave no handle open on the simulated bus.
    EXPECT_EQ(SimulatedBus::Instance().OpenHandleCount(), 0u);
}

TEST_F(ConsoleWin32Test, WriteIdWithGoodAndBadValues)
{
    const struct {
        const char* typed;
        const char* warning;  // empty: none
        const char* idAfterReadId;
    } cases[] = {
        {"42", "", "42"},
        {"abc", "Enter an integer.", "7"},
        {"300", "Enter an integer between 0 and 255.", "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Calling SetUp again gives each case a fresh device with ID 7. Without it, the "42"
        // written by the first case would still be there when the later cases expect 7.
        SetUp();
        ConsoleDriver console;
        console.Click(IDC_INITIALIZE);
        console.Type(IDC_ID_EDIT, c.typed);
        // PostClick is used because a warning box is modal and would block a synchronous click
        // until it closed.
        console.PostClick(IDC_WRITE_ID);
        if (*c.warning != '\0') {
            const SeenBox box = console.AnswerBox();
            EXPECT_EQ(box.title, "TestMorvikPinvale");
            EXPECT_EQ(box.text, c.warning);
            console.Settle();
            // The field has the focus back, its whole text selected.
            EXPECT_EQ(console.Focus(), console.Item(IDC_ID_EDIT));
            // The starting values are ones the checks below cannot accept. They can only pass if
            // EM_GETSEL actually fills them in; for "300", the selection must be 0 to 3.
            DWORD start = 1, end = 0;
            SendMessageW(console.Item(IDC_ID_EDIT), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                         reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 0u);
            EXPECT_EQ(end, std::string(c.typed).size());
        } else {
            console.Settle();
            // A short wait is used because no box is expected here. An empty title means none
            // appeared within 300 ms.
            EXPECT_EQ(console.AnswerBox(std::chrono::milliseconds(300)).title, "");
        }
        console.Click(IDC_READ_ID);
        // Only a write that was accepted changes the ID. After "abc" or "300", Read ID still gives
        // 7.
        EXPECT_EQ(console.Text(IDC_ID_TEXT), c.idAfterReadId);
    }
}

TEST_F(ConsoleWin32Test, EachReadModeShowsItsAnalogTextsAndHidesItsInputBoxes)
{
    const std::string analogValues[] = {"512", "1023", "42"};
    ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    for (const ReadModeCase& m : READ_MODE_CASES) {
        SCOPED_TRACE(m.name);
        console.Click(m.radio);
        console.Click(IDC_SET_READ_MODE);
        // Set Read Mode must leave the simulated firmware in the case's command mode.
        EXPECT_EQ(SimulatedBus::Instance().Device(0).Firmware().Mode(), m.command);
        EXPECT_EQ(console.Shown(IDC_IN_PB5), m.pb5Shown);
        EXPECT_EQ(console.Shown(IDC_IN_PB4), m.pb4Shown);
        EXPECT_EQ(console.Shown(IDC_IN_PB3), m.pb3Shown);
        // Every mode keeps the PB0 box shown.
        EXPECT_TRUE(console.Shown(IDC_IN_PB0));
        console.Click(IDC_READ_DATA);
        // An input below m.analogInputs shows its value. Any other input shows "---".
        for (int input = 0; input < 3; ++input)
            EXPECT_EQ(console.Text(ADC_TEXTS[input]), input < m.analogInputs ? analogValues[input] : "---") << input;
        // A click on one radio button unchecks the others.
        for (const ReadModeCase& other : READ_MODE_CASES) EXPECT_EQ(console.Checked(other.radio), other.radio == m.radio);
    }
}

TEST_F(ConsoleWin32Test, SetDirectionWriteDataAndReadData)
{
    ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    // A click on each direction box flips it from its opening state before Set Direction sends the
    // directions.
    for (int box : {IDC_DIR_PB5, IDC_DIR_PB4, IDC_DIR_PB3, IDC_DIR_PB0}) console.Click(box);
    console.Click(IDC_SET_DIRECTION);
    for (int box : {IDC_OUT_PB5, IDC_OUT_PB0}) console.Click(box);
    console.Click(IDC_WRITE_DATA);
    // Setting the PB5 and PB0 outputs gives 0x08 | 0x01 = 0x09, under the same bit order as
    // INPUT_BOXES.
    EXPECT_EQ(SimulatedBus::Instance().Device(0).Firmware().OutputLevels(), 0x09);

    console.Click(IDC_READ_DATA);
    // Read Data must end with a Get transfer. Its byte at LINE_BITS_OFFSET carries the line levels
    // that the dialog shows.
    const auto& last = SimulatedBus::Instance().Transfers().back();
    ASSERT_EQ(last.kind, TransferKind::Get);
    const std::uint8_t lines = last.bytes.at(pinvale::LINE_BITS_OFFSET);
    EXPECT_EQ(lines, 0x09);
    // With 0x09, bit 0 (PB5) takes (0x09 >> 3) & 1 = 1, PB4 and PB3 take 0, and PB0 takes 0x09 & 1
    // = 1.
    for (int bit = 0; bit < 4; ++bit) EXPECT_EQ(console.Checked(INPUT_BOXES[bit]), ((lines >> (3 - bit)) & 1) != 0);
}

TEST_F(ConsoleWin32Test, AutoPollingTicksAlsoBehindTheAboutBox)
{
    ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    // D1A3 is chosen so that all three ADC texts carry values once polling has read data.
    console.Click(IDC_MODE_D1A3);
    console.Click(IDC_SET_READ_MODE);
    console.Click(IDC_AUTO_POLLING);
    EXPECT_TRUE(WaitFor([] { return ConsoleDriver::Ticks() >= 4; })) << ConsoleDriver::Ticks();
    EXPECT_EQ(AdcTexts(console), (std::vector<std::string>{"512", "1023", "42"}));

    PostMessageW(console.Dialog(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    ASSERT_NE(console.WaitForBox(), nullptr);
    // The ticks must go on counting while the About box runs its own modal loop.
    const long beforeBox = ConsoleDriver::Ticks();
    EXPECT_TRUE(WaitFor([&] { return ConsoleDriver::Ticks() >= beforeBox + 4; }));
    EXPECT_EQ(console.AnswerBox().title, "About TestMorvikPinvale");

    console.Click(IDC_AUTO_POLLING);
    const std::size_t gets = Gets();
    const long ticks = ConsoleDriver::Ticks();
    // Each tick reads the device at least once, so the Gets can never be fewer than the ticks.
    EXPECT_GE(gets, static_cast<std::size_t>(ticks));
    // The wait gives any stray timer time to fire. Settle then lets its messages run before the
    // count is taken again.
    Sleep(200);
    console.Settle();
    EXPECT_EQ(Gets(), gets) << "polling went on after Auto Polling was turned off";
}

TEST_F(ConsoleWin32Test, BenchmarksWriteTheirResults)
{
    ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    // Each benchmark adds exactly 1000 transfers to the ones recorded before it.
    const std::size_t before = SimulatedBus::Instance().Transfers().size();
    console.Click(IDC_BENCH_WRITE);
    EXPECT_EQ(SimulatedBus::Instance().Transfers().size(), before + 1000);
    console.Click(IDC_BENCH_READ);
    EXPECT_EQ(SimulatedBus::Instance().Transfers().size(), before + 2000);
    // regex_match must match the whole text, including the final newline. Both patterns accept any
    // text without spaces for the rate.
    const std::regex write("write time = [0-9]+\\[ms\\] --> 4bit x [^ ]+times/sec\n");
    const std::regex read("read time = [0-9]+\\[ms\\] --> 4bit x [^ ]+times/sec\n");
    EXPECT_TRUE(std::regex_match(console.Text(IDC_BENCH_WRITE_RESULT), write)) << console.Text(IDC_BENCH_WRITE_RESULT);
    EXPECT_TRUE(std::regex_match(console.Text(IDC_BENCH_READ_RESULT), read)) << console.Text(IDC_BENCH_READ_RESULT);
}

TEST_F(ConsoleWin32Test, ResetFuseBitsPromptsThenResetsTheChip)
{
    ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    // The wiring prompt is modal, so the click is posted. AnswerBox then confirms the prompt, and
    // the reset runs after it.
    console.PostClick(IDC_RESET_FUSE);
    const SeenBox prompt = console.AnswerBox();
    EXPECT_EQ(prompt.title, "TestMorvikPinvale");
    EXPECT_EQ(prompt.text, pinvale::hvsp::WiringPrompt(pinvale::hvsp::CONFIRM_WITH_OK));
    console.Settle();
    EXPECT_EQ(m_chip->FuseLow(), 0x62);
    EXPECT_EQ(m_chip->FuseHigh(), 0xDF);
}

TEST_F(ConsoleWin32Test, WindowMenuCommands)
{
    const struct {
        WPARAM command;
        bool about;
    } commands[] = {{0x0010, true}, {0x001F, true}, {0x0020, false}};
    ConsoleDriver console;
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        PostMessageW(console.Dialog(), WM_SYSCOMMAND, c.command, 0);
        // Where no box is expected, only a short timeout can show that none came. Where one is
        // expected, the test waits up to 10 s.
        const SeenBox box = console.AnswerBox(std::chrono::milliseconds(c.about ? 10000 : 300));
        if (c.about) {
            EXPECT_EQ(box.title, "About TestMorvikPinvale");
            EXPECT_EQ(box.text, "TestMorvikPinvale, Version 1.0\nBench console for Pinvale");
        } else {
            EXPECT_EQ(box.title, "");
        }
        // None of these commands may end the dialog.
        EXPECT_FALSE(console.Ended());
    }
}

TEST_F(ConsoleWin32Test, WaysToEndTheDialog)
{
    const struct {
        const char* what;
        const char* idField;
        INT_PTR result;
    } ways[] = {
        {"Escape", "abc", IDCANCEL},
        {"close", "abc", IDCANCEL},
        {"Exit", " 42xyz", IDOK},
        {"Enter in the ID field", "255", IDOK},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        // Each way ends its dialog, so each way gets a new console.
        ConsoleDriver console;
        console.Type(IDC_ID_EDIT, way.idField);
        const std::string what = way.what;
        if (what == "Escape") {
            // Escape is sent to a button, not the dialog, as a key pressed while that button has
            // the focus.
            PostMessageW(console.Item(IDC_INITIALIZE), WM_KEYDOWN, VK_ESCAPE, 0);
        } else if (what == "close") {
            PostMessageW(console.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (what == "Exit") {
            console.PostClick(IDOK);
        } else {
            // With TRUE as the last argument, WM_NEXTDLGCTL takes wParam as the control to focus.
            // This puts the focus in the ID field before Return arrives.
            SendMessageW(console.Dialog(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(console.Item(IDC_ID_EDIT)), TRUE);
            PostMessageW(console.Item(IDC_ID_EDIT), WM_KEYDOWN, VK_RETURN, 0);
        }
        EXPECT_EQ(console.WaitForEnd(), way.result);
    }
}

TEST_F(ConsoleWin32Test, ExitWithABadIdWarnsAndStaysOpen)
{
    ConsoleDriver console;
    console.Type(IDC_ID_EDIT, "-1");
    // An out-of-range ID stops Exit with a warning, where " 42xyz" in WaysToEndTheDialog ends the
    // dialog.
    console.PostClick(IDOK);
    EXPECT_EQ(console.AnswerBox().text, "Enter an integer between 0 and 255.");
    console.Settle();
    // Once the box has been answered and the queue has settled, the dialog must still be open.
    EXPECT_FALSE(console.Ended());
}

} // namespace
