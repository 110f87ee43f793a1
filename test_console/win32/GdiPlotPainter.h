// The plot's painter on GDI: onto a window's DC while it paints, or onto a
// picture in memory, which it can also scroll. Lines and rectangles are
// filled with the DC's own brush, so drawing creates no GDI object.
#pragma once

#include "PlotPainter.h"

#include <windows.h>

#include <optional>

namespace pinvale::console::win32 {

COLORREF ToColorRef(PlotColour colour);

class GdiPlotPainter final : public PlotPainter {
public:
    // `dc` carries the font for texts; `width` is what a scroll moves; texts
    // outside `exposed` are skipped.
    GdiPlotPainter(HDC dc, int width, int height, std::optional<RECT> exposed = std::nullopt);

    void FillRect(const PlotRect& rect, PlotColour colour) override;
    void DrawLines(std::span<const PlotLine> lines, PlotColour colour) override;
    void WriteText(const PlotRect& box, TextAlign align, PlotColour colour, std::string_view text) override;
    void ScrollLeft(int columns) override;
    bool Exposed(const PlotRect& rect) const override;

private:
    HDC m_dc;
    int m_width, m_height;
    std::optional<RECT> m_exposed;
};

} // namespace pinvale::console::win32
