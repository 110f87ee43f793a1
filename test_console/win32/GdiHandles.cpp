/*
 * Creates a DibPicture's 32-bit top-down DIB section and memory DC, and selects the bitmap into
 * the DC only when both exist; otherwise Valid() is false and Pixels() stays null.
 */
#include "GdiHandles.h"

#include <algorithm>

namespace pinvale::console::win32 {

// A zero or negative size becomes 1.
DibPicture::DibPicture(int width, int height) : m_width(std::max(width, 1)), m_height(std::max(height, 1))
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = m_width;
    info.bmiHeader.biHeight = -m_height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_bitmap.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    m_dc.reset(CreateCompatibleDC(nullptr));
    if (!Valid()) return;
    m_bits = static_cast<std::uint32_t*>(bits);
    m_selected = std::make_unique<Selection>(m_dc.get(), m_bitmap.get());
}

} // namespace pinvale::console::win32
