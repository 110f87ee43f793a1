// Not a test: photographs the Win32 console on the simulated demo devices after
// Initialize and Read Data, frame included, into the 32-bit BMP file named by
// its argument (scripts/screenshot-windows.sh turns it into a PNG).
#include "ConsoleWin32Driver.h"
#include "DeviceDescription.h"
#include "Resource.h"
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

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) return std::fprintf(stderr, "usage: shot_console_win32 OUT.bmp\n"), 2;
    pinvale::sim::AttachDemoDevicesUnlessDescribed(pinvale::sim::SimulatedBus::Instance());
    console_test::ConsoleDriver console;
    console.Click(IDC_INITIALIZE);
    console.Click(IDC_READ_DATA);
    Sleep(300);
    if (!SaveBitmap(console.Dialog(), argv[1])) return std::fprintf(stderr, "could not take the picture\n"), 1;
    return 0;
}
