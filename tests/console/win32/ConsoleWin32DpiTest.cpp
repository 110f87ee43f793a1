// The real console program (TestMorvikPinvaleSim.exe, beside this program) at
// the display's usual 96 dpi and at 144 dpi (150 %). Its manifest declares it
// aware of each monitor's dpi, so the system does not stretch its window: the
// dialog itself must grow with the dpi and keep every control inside it. Wine
// takes the dpi from HKCU\Control Panel\Desktop LogPixels when a program starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

// Sets LogPixels for the programs started while it lives, then puts back the
// value there was (or none).
class LogPixels {
public:
    explicit LogPixels(DWORD dpi)
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &m_key, nullptr) != ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        DWORD size = sizeof m_old;
        m_hadOld = RegQueryValueExW(m_key, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&m_old), &size) ==
                   ERROR_SUCCESS;
        m_set = RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
                ERROR_SUCCESS;
    }
    ~LogPixels()
    {
        if (m_key == nullptr) return;
        if (m_hadOld)
            RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_old), sizeof m_old);
        else
            RegDeleteValueW(m_key, L"LogPixels");
        RegCloseKey(m_key);
    }
    LogPixels(const LogPixels&) = delete;
    LogPixels& operator=(const LogPixels&) = delete;

    bool Set() const { return m_set; }

private:
    HKEY m_key = nullptr;
    DWORD m_old = 0;
    bool m_hadOld = false;
    bool m_set = false;
};

struct Measured {
    SIZE client{};
    bool allInside = true;  // every control lies inside the client area
};

struct FoundDialog {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindConsole(HWND window, LPARAM found)
{
    auto* dialog = reinterpret_cast<FoundDialog*>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (process != dialog->process || std::wstring(title) != L"TestMorvikPinvale" || !IsWindowVisible(window))
        return TRUE;
    dialog->window = window;
    return FALSE;
}

BOOL CALLBACK CheckControl(HWND control, LPARAM measured)
{
    auto* m = reinterpret_cast<Measured*>(measured);
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    if (r.left < 0 || r.top < 0 || r.right > m->client.cx || r.bottom > m->client.cy) m->allInside = false;
    return TRUE;
}

Measured Measure(HWND dialog)
{
    Measured m;
    RECT client{};
    GetClientRect(dialog, &client);
    m.client = {client.right, client.bottom};
    EnumChildWindows(dialog, CheckControl, reinterpret_cast<LPARAM>(&m));
    return m;
}

// Starts the console, measures its dialog once it shows, and ends it.
std::optional<Measured> MeasureConsole()
{
    wchar_t self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"TestMorvikPinvaleSim.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + program + L"\"";
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "TestMorvikPinvaleSim.exe did not start: " << GetLastError();
        return std::nullopt;
    }
    FoundDialog found{process.dwProcessId, nullptr};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (found.window == nullptr && std::chrono::steady_clock::now() < deadline) {
        EnumWindows(FindConsole, reinterpret_cast<LPARAM>(&found));
        if (found.window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::optional<Measured> measured;
    if (found.window != nullptr) measured = Measure(found.window);
    if (found.window != nullptr) PostMessageW(found.window, WM_COMMAND, IDCANCEL, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(measured.has_value()) << "the console's dialog did not show";
    return measured;
}

TEST(ConsoleWin32Dpi, DialogGrowsWithTheDpiAndKeepsEveryControlInside)
{
    const std::optional<Measured> usual = MeasureConsole();
    std::optional<Measured> large;
    {
        LogPixels dpi144(144);
        ASSERT_TRUE(dpi144.Set());
        large = MeasureConsole();
    }
    ASSERT_TRUE(usual && large);
    EXPECT_TRUE(usual->allInside);
    EXPECT_TRUE(large->allInside) << "a control is cut off at 144 dpi";
    // The font, and with it every dialog unit, grows by about half; rounding
    // the font to whole pixels keeps it from being exactly 1.5.
    const double width = static_cast<double>(large->client.cx) / usual->client.cx;
    const double height = static_cast<double>(large->client.cy) / usual->client.cy;
    std::printf("client area: %ldx%ld at 96 dpi, %ldx%ld at 144 dpi\n", usual->client.cx, usual->client.cy,
                large->client.cx, large->client.cy);
    EXPECT_NEAR(width, 1.5, 0.12) << usual->client.cx << " -> " << large->client.cx;
    EXPECT_NEAR(height, 1.5, 0.12) << usual->client.cy << " -> " << large->client.cy;
}

} // namespace
