// The Win32 signals window: driven by control number, its plot read back
// pixel by pixel on a known pattern of samples, its exports, and the window
// opened from the dialog's window menu following Auto Polling.
#include "ConsoleWin32Driver.h"
#include "Resource.h"
#include "SignalExport.h"
#include "SignalsWindow.h"
#include "StateReplies.h"

#include "PinvaleProtocol.h"
#include "SimulatedBus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using console_test::ConsoleDriver;
using console_test::WaitFor;
using namespace pinvale::console;
using namespace pinvale::console::win32;
using pinvale::StateReply;
using pinvale::sim::SimulatedBus;

using console_test::MakeState;

// A DIB pixel (0x00RRGGBB) of a colour of the plot.
std::uint32_t Pixel(PlotColour colour)
{
    return (std::uint32_t{colour.r} << 16) | (std::uint32_t{colour.g} << 8) | colour.b;
}

std::string ReadFile(const std::wstring& path)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A scratch folder of the test's own, removed with what is in it.
struct ScratchDir {
    ScratchDir()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = std::wstring(temp) + L"pinvale-signals-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~ScratchDir()
    {
        for (const wchar_t* name : {L"s.csv", L"s.vcd", L"s.txt", L"view.png", L"picked.csv"}) DeleteFileW(File(name).c_str());
        RemoveDirectoryW(path.c_str());
    }
    std::wstring File(const wchar_t* name) const { return path + L"\\" + name; }
    std::wstring path;
};

// A shown signals window with no dialog behind it, on the test's thread.
struct WindowFixture {
    WindowFixture() : window(GetModuleHandleW(nullptr), nullptr)
    {
        window.SetPolling(true);
        ShowWindow(window.Window(), SW_SHOWNOACTIVATE);
        Pump();
    }
    static void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    void Command(int control, int notification)
    {
        SendMessageW(window.Window(), WM_COMMAND, MAKEWPARAM(control, notification),
                     reinterpret_cast<LPARAM>(GetDlgItem(window.Window(), control)));
    }
    // Whether `colour` is on the pixel or right above or below it (a hold is
    // two pixels thick).
    static bool ColourAt(const DibPicture& picture, int x, int y, PlotColour colour)
    {
        for (int dy = -1; dy <= 1; ++dy) {
            if (picture.Pixel(x, y + dy) == Pixel(colour)) return true;
        }
        return false;
    }
    SignalsWindow window;
};

// 20 s of samples 50 ms apart: PB0 high from 10 s on; from 15 s the mode is
// D3A1, so PB5 carries ADC0 at 300.
void AddPattern(SignalsWindow& window)
{
    for (std::int64_t t = 0; t <= 20'000; t += 50) {
        const std::uint8_t lines = t >= 10'000 ? 0x01 : 0x00;
        window.AddSample(t, t >= 15'000 ? MakeState(0x41, lines, 300) : MakeState(0x40, lines));
    }
}

TEST(SignalsWindow, DrawsTheKnownPatternWhereThePlotPutsIt)
{
    WindowFixture f;
    AddPattern(f.window);
    const auto picture = f.window.DrawPlot();
    const SignalPlotCore& plot = f.window.Plot();
    ASSERT_EQ(picture->Width(), plot.Width());
    ASSERT_GT(plot.Width(), 300);
    const int before = plot.TimeX(8'000), between = plot.TimeX(12'000), after = plot.TimeX(18'000);
    const int pb5 = 0, pb0 = 3;
    EXPECT_TRUE(f.ColourAt(*picture, before, plot.LevelY(pb0, false), PlotColours::LINE));
    EXPECT_FALSE(f.ColourAt(*picture, before, plot.LevelY(pb0, true), PlotColours::LINE));
    EXPECT_TRUE(f.ColourAt(*picture, between, plot.LevelY(pb0, true), PlotColours::LINE));
    EXPECT_FALSE(f.ColourAt(*picture, between, plot.LevelY(pb0, false), PlotColours::LINE));
    // PB5 low until 15 s, then grey at mid-lane; ADC0 drawn only from then on.
    EXPECT_TRUE(f.ColourAt(*picture, between, plot.LevelY(pb5, false), PlotColours::LINE));
    EXPECT_TRUE(f.ColourAt(*picture, after, plot.AnalogUseY(pb5), PlotColours::IN_ANALOG_USE));
    EXPECT_FALSE(f.ColourAt(*picture, after, plot.LevelY(pb5, false), PlotColours::LINE));
    EXPECT_TRUE(f.ColourAt(*picture, after, plot.AnalogY(300), PlotColours::Analog(0)));
    EXPECT_FALSE(f.ColourAt(*picture, between, plot.AnalogY(300), PlotColours::Analog(0)));
    // The left margin carries the texts: some pixel there is neither background nor grid.
    bool text = false;
    for (int y = 0; y < picture->Height() && !text; ++y) {
        for (int x = 0; x < 60 && !text; ++x) text = picture->Pixel(x, y) != Pixel(PlotColours::BACKGROUND);
    }
    EXPECT_TRUE(text);
}

// Samples one at a time draw through the scrolled picture; the result is the
// picture drawn afresh, pixel for pixel.
TEST(SignalsWindow, SampleBySampleDrawsWhatARedrawDraws)
{
    WindowFixture f;
    f.window.AddSample(0, MakeState(0x40, 0x00));
    (void)f.window.DrawPlot();  // the traces' picture exists from here on
    for (std::int64_t t = 50; t <= 12'000; t += 50) f.window.AddSample(t, MakeState(0x40, (t / 1000) % 2 ? 0x0F : 0x00));
    const auto incremental = f.window.DrawPlot();
    f.Command(IDC_SIGNALS_PAUSE, BN_CLICKED);  // unchanged button: a no-op toggle of nothing
    SendMessageW(GetDlgItem(f.window.Window(), IDC_SIGNALS_SPAN), CB_SETCURSEL, DEFAULT_SPAN_INDEX, 0);
    f.Command(IDC_SIGNALS_SPAN, CBN_SELCHANGE);  // the same span, drawn afresh
    const auto fresh = f.window.DrawPlot();
    const PlotRect traces = f.window.Plot().TracesRect();
    int differing = 0;
    for (int y = 0; y < traces.height; ++y) {
        for (int x = traces.x; x <= traces.Right(); ++x) differing += incremental->Pixel(x, y) != fresh->Pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
}

TEST(SignalsWindow, SpanAndPauseByControlNumber)
{
    WindowFixture f;
    EXPECT_EQ(f.window.SpanMs(), SPAN_CHOICES[DEFAULT_SPAN_INDEX].ms);
    HWND span = GetDlgItem(f.window.Window(), IDC_SIGNALS_SPAN);
    ASSERT_EQ(SendMessageW(span, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(SPAN_CHOICES.size()));
    for (std::size_t i = 0; i < SPAN_CHOICES.size(); ++i) {
        SendMessageW(span, CB_SETCURSEL, i, 0);
        f.Command(IDC_SIGNALS_SPAN, CBN_SELCHANGE);
        EXPECT_EQ(f.window.SpanMs(), SPAN_CHOICES[i].ms) << SPAN_CHOICES[i].text;
    }

    f.window.AddSample(0, MakeState(0x40, 0x00));
    f.window.AddSample(1'000, MakeState(0x40, 0x01));
    SendMessageW(GetDlgItem(f.window.Window(), IDC_SIGNALS_PAUSE), BM_CLICK, 0, 0);
    EXPECT_TRUE(f.window.IsPaused());
    f.window.AddSample(2'000, MakeState(0x40, 0x00));
    EXPECT_EQ(f.window.Plot().ViewEndMs(), 1'000) << "the paused view keeps its copy";
    EXPECT_EQ(f.window.History().Size(), 3u) << "sampling goes on";
    SendMessageW(GetDlgItem(f.window.Window(), IDC_SIGNALS_PAUSE), BM_CLICK, 0, 0);
    EXPECT_FALSE(f.window.IsPaused());
    EXPECT_EQ(f.window.Plot().ViewEndMs(), 2'000);
}

TEST(SignalsWindow, ExportsSamplesByExtensionAndTheViewAsPng)
{
    WindowFixture f;
    ScratchDir dir;
    f.window.AddSample(0, MakeState(0x40, 0x09));
    f.window.AddSample(50, MakeState(0x41, 0x0F, 512));
    std::string error;
    ASSERT_TRUE(f.window.ExportSamples(dir.File(L"s.csv"), &error)) << error;
    EXPECT_EQ(ReadFile(dir.File(L"s.csv")),
              "time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3\n0,D4A0,1,0,0,1,,,\n50,D3A1,,1,1,1,512,,\n");
    ASSERT_TRUE(f.window.ExportSamples(dir.File(L"s.vcd"), &error)) << error;
    const std::string vcd = ReadFile(dir.File(L"s.vcd"));
    EXPECT_NE(vcd.find("$var wire 1 $ PB0 $end"), std::string::npos) << vcd;
    EXPECT_NE(vcd.find("$enddefinitions $end\n#0\n"), std::string::npos) << vcd;
    EXPECT_FALSE(f.window.ExportSamples(dir.File(L"s.txt"), &error));
    EXPECT_EQ(error, UNKNOWN_EXPORT_NAME_TEXT);
    EXPECT_EQ(GetFileAttributesW(dir.File(L"s.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    ASSERT_TRUE(f.window.ExportPng(dir.File(L"view.png"), &error)) << error;
    const std::string png = ReadFile(dir.File(L"view.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto big = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint8_t(png[at + 3]);
    };
    EXPECT_EQ(big(16), static_cast<std::uint32_t>(f.window.Plot().Width()));
    EXPECT_EQ(big(20), static_cast<std::uint32_t>(f.window.Plot().Height()));

    // Into a folder that is not there: a reason, and nothing left behind.
    const std::wstring missing = dir.File(L"missing\\s.csv");
    EXPECT_FALSE(f.window.ExportSamples(missing, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(f.window.ExportPng(dir.File(L"missing\\view.png"), &error));
    EXPECT_FALSE(error.empty());
}

TEST(SignalsWindow, TheExportButtonWritesWhereTheUserChose)
{
    WindowFixture f;
    ScratchDir dir;
    f.window.AddSample(0, MakeState(0x40, 0x01));
    std::wstring filter;
    f.window.SetSavePathChooser([&](HWND, const wchar_t* offered, const wchar_t*) {
        filter = offered;
        return dir.File(L"picked.csv");
    });
    SendMessageW(GetDlgItem(f.window.Window(), IDC_SIGNALS_EXPORT_SAMPLES), BM_CLICK, 0, 0);
    EXPECT_EQ(filter, L"CSV files (*.csv)");
    EXPECT_EQ(ReadFile(dir.File(L"picked.csv")).substr(0, 8), "time_ms,");
}

// Opened from the window menu, the window follows Auto Polling: the notice
// while it is off, samples drawn while it is on, and it answers while the
// dialog polls.
TEST(SignalsWindow, OpensFromTheDialogAndFollowsItsPolling)
{
    SimulatedBus::Instance().Reset();
    SimulatedBus::Instance().Attach(pinvale::sim::DeviceConfig{});
    ConsoleDriver console;
    PostMessageW(console.Dialog(), WM_SYSCOMMAND, IDM_SIGNALS, 0);
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(SIGNALS_WINDOW_CLASS, nullptr)) != nullptr && IsWindowVisible(window); }));
    EXPECT_EQ(GetWindow(window, GW_OWNER), console.Dialog());
    HWND notice = GetDlgItem(window, IDC_SIGNALS_NOTICE);
    EXPECT_TRUE(IsWindowVisible(notice));

    console.Click(IDC_INITIALIZE);
    console.Click(IDC_AUTO_POLLING);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(notice); }));
    const long ticks = ConsoleDriver::Ticks();
    EXPECT_TRUE(WaitFor([&] { return ConsoleDriver::Ticks() >= ticks + 6; })) << "the dialog polls on";
    // The span changes on the window's thread while the dialog polls.
    HWND span = GetDlgItem(window, IDC_SIGNALS_SPAN);
    SendMessageW(span, CB_SETCURSEL, 0, 0);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_SIGNALS_SPAN, CBN_SELCHANGE), reinterpret_cast<LPARAM>(span));

    // What the plot shows: lines drawn in the lanes.
    HWND plotWindow = GetDlgItem(window, IDC_SIGNALS_PLOT);
    RECT client{};
    GetClientRect(plotWindow, &client);
    DibPicture picture(client.right, client.bottom);
    SendMessageW(plotWindow, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture.Dc()), PRF_CLIENT);
    int linePixels = 0;
    for (int y = 0; y < 130; ++y) {
        for (int x = 0; x < picture.Width(); ++x) linePixels += picture.Pixel(x, y) == Pixel(PlotColours::LINE);
    }
    EXPECT_GT(linePixels, 4);

    console.Click(IDC_AUTO_POLLING);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(notice) != FALSE; }));

    // Tab moves on through the window's controls, though the loop that runs
    // it is the dialog's.
    HWND pause = GetDlgItem(window, IDC_SIGNALS_PAUSE);
    // The focus into the span chooser, as a click there would put it.
    ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), console.ThreadId(), TRUE));
    SetFocus(span);
    AttachThreadInput(GetCurrentThreadId(), console.ThreadId(), FALSE);
    HWND focus = console.Focus();
    ASSERT_EQ(focus, span);
    PostMessageW(focus, WM_KEYDOWN, VK_TAB, 1);
    PostMessageW(focus, WM_KEYUP, VK_TAB, 0xC0000001);
    EXPECT_TRUE(WaitFor([&] { return console.Focus() == pause; }));
}

// Ctrl+G in the dialog opens the window too. The dialog's thread shares the
// test's key state while attached, so Ctrl is down there when G arrives.
TEST(SignalsWindow, CtrlGInTheDialogOpensIt)
{
    SimulatedBus::Instance().Reset();
    ConsoleDriver console;
    HWND focus = console.Focus();
    ASSERT_NE(focus, nullptr);
    const auto typeG = [&] {
        PostMessageW(focus, WM_KEYDOWN, 'G', 1);
        PostMessageW(focus, WM_KEYUP, 'G', 0xC0000001);
        console.Settle();
    };
    typeG();  // G alone does nothing
    EXPECT_EQ(FindWindowW(SIGNALS_WINDOW_CLASS, nullptr), nullptr);

    ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), console.ThreadId(), TRUE));
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    typeG();
    const bool opened = WaitFor([] {
        HWND window = FindWindowW(SIGNALS_WINDOW_CLASS, nullptr);
        return window != nullptr && IsWindowVisible(window);
    });
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    AttachThreadInput(GetCurrentThreadId(), console.ThreadId(), FALSE);
    EXPECT_TRUE(opened);
}

} // namespace
