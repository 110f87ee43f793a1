// Owners of GDI handles: each is given back on every path, in the reverse of
// the order it was taken.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <type_traits>

namespace pinvale::console::win32 {

struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
// A bitmap, font, pen or brush of our own.
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiObjectDeleter>;

struct MemoryDcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, MemoryDcDeleter>;

// An object selected into a DC for as long as this lives.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(SelectObject(dc, object)) {}
    ~Selection() { SelectObject(m_dc, m_previous); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};

// A 32-bpp top-down picture in memory, drawn on through its own DC; pixels()
// reads it back (0x00RRGGBB a pixel, rows width * 4 bytes apart).
class DibPicture {
public:
    DibPicture(int width, int height);
    DibPicture(const DibPicture&) = delete;
    DibPicture& operator=(const DibPicture&) = delete;

    bool Valid() const { return m_bitmap != nullptr && m_dc != nullptr; }
    HDC Dc() const { return m_dc.get(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const std::uint32_t* Pixels() const { return m_bits; }
    std::uint32_t Pixel(int x, int y) const { return m_bits[y * m_width + x] & 0x00FFFFFFu; }

private:
    int m_width, m_height;
    std::uint32_t* m_bits = nullptr;
    GdiObject<HBITMAP> m_bitmap;
    MemoryDc m_dc;
    std::unique_ptr<Selection> m_selected;
};

} // namespace pinvale::console::win32
