// Not a test: photographs the Win32 console on the simulated demo devices after
// Initialize and Read Data, frame included, into the 32-bit BMP file named by
// its first argument; with a second, then also its signals window after eight
// seconds of Auto Polling in Dx2 Ax2 while PB3 and PB0 are written, as the Qt
// picture is made (scripts/screenshot-windows.sh turns them into PNGs).
#include "ConsoleWin32Driver.h"
#include "DeviceDescription.h"
#include "Resource.h"
#include "SignalsWindow.h"
#include "SimulatedBus.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// The window's pixels as the screen shows them, top row first, 32 bits each.
bool SaveBitmap(HWND window, const wchar_t* path)
{
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    void* pixels = nullptr;
    HDC screen = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &pixels,
                                      nullptr, 0);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const bool copied = bitmap != nullptr && BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    const DWORD size = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + size;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    if (copied) out.write(static_cast<const char*>(pixels), size);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return copied && out.good();
}

// The signals window of a console that polls Dx2 Ax2 while two outputs change.
bool ShootSignals(console_test::ConsoleDriver& console, const wchar_t* path)
{
    using namespace pinvale::console::win32;
    console.Click(IDC_MODE_D2A2);
    console.Click(IDC_SET_READ_MODE);
    console.Click(IDC_DIR_PB3);
    console.Click(IDC_DIR_PB0);
    console.Click(IDC_SET_DIRECTION);
    console.Click(IDC_AUTO_POLLING);
    PostMessageW(console.Dialog(), WM_SYSCOMMAND, IDM_SIGNALS, 0);
    HWND signals = nullptr;
    if (!console_test::WaitFor([&] { return (signals = FindWindowW(SIGNALS_WINDOW_CLASS, nullptr)) != nullptr; }))
        return false;
    HWND span = GetDlgItem(signals, IDC_SIGNALS_SPAN);
    SendMessageW(span, CB_SETCURSEL, 1, 0);  // 10 s
    SendMessageW(signals, WM_COMMAND, MAKEWPARAM(IDC_SIGNALS_SPAN, CBN_SELCHANGE), reinterpret_cast<LPARAM>(span));
    for (int step = 1; step <= 8; ++step) {
        console.Click(IDC_OUT_PB3);
        if (step % 2 == 0) console.Click(IDC_OUT_PB0);
        console.Click(IDC_WRITE_DATA);
        Sleep(1000);
    }
    Sleep(1000);
    return SaveBitmap(signals, path);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2 && argc != 3) return std::fprintf(stderr, "usage: shot_console_win32 OUT.bmp [SIGNALS.bmp]\n"), 2;
    pinvale::sim::AttachDemoDevicesUnlessDescribed(pinvale::sim::SimulatedBus::Instance());
    console_test::ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    console.Click(IDC_READ_DATA);
    Sleep(300);
    if (!SaveBitmap(console.Dialog(), argv[1])) return std::fprintf(stderr, "could not take the picture\n"), 1;
    if (argc == 3 && !ShootSignals(console, argv[2])) return std::fprintf(stderr, "could not take the signals window\n"), 1;
    return 0;
}
