/*
 * Paints the plot onto a GDI device context. Fills and one-pixel lines use the DC brush,
 * recoloured on each call; text uses DrawTextW in the DC's selected font; scrolling copies the DC
 * onto itself. Exposed lets callers skip text outside the area being painted.
 */
#include "GdiPlotPainter.h"

#include "WindowsText.h"

#include <algorithm>
#include <string>

namespace pinvale::console::win32 {

namespace {

UINT AlignFormat(TextAlign align)
{
    switch (align) {
    case TextAlign::LeftMiddle: return DT_LEFT | DT_VCENTER;
    case TextAlign::RightMiddle: return DT_RIGHT | DT_VCENTER;
    case TextAlign::CentreMiddle: return DT_CENTER | DT_VCENTER;
    case TextAlign::CentreTop: return DT_CENTER | DT_TOP;
    }
    // A value outside the four cases falls back to centred.
    return DT_CENTER | DT_VCENTER;
}

} // namespace

COLORREF ToColorRef(PlotColour colour)
{
    return RGB(colour.r, colour.g, colour.b);
}

GdiPlotPainter::GdiPlotPainter(HDC dc, int width, int height, std::optional<RECT> exposed)
    : m_dc(dc), m_width(width), m_height(height), m_exposed(exposed)
{
}

void GdiPlotPainter::FillRect(const PlotRect& rect, PlotColour colour)
{
    if (rect.width <= 0 || rect.height <= 0) return;
    SetDCBrushColor(m_dc, ToColorRef(colour));
    const RECT area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    ::FillRect(m_dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void GdiPlotPainter::DrawLines(std::span<const PlotLine> lines, PlotColour colour)
{
    // Every line is horizontal or vertical: a rectangle one pixel across.
    SetDCBrushColor(m_dc, ToColorRef(colour));
    const auto brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    for (const PlotLine& line : lines) {
        // RECT edges are exclusive, hence the +1: a line from (3,5) to (3,9) fills a column 1 wide
        // and 5 tall.
        const RECT area{std::min(line.x0, line.x1), std::min(line.y0, line.y1), std::max(line.x0, line.x1) + 1,
                        std::max(line.y0, line.y1) + 1};
        ::FillRect(m_dc, &area, brush);
    }
}

void GdiPlotPainter::WriteText(const PlotRect& box, TextAlign align, PlotColour colour, std::string_view text)
{
    // Text that fails to convert is drawn as empty.
    std::wstring wide = pinvale::text::Utf16FromUtf8(std::string(text)).value_or(std::wstring());
    RECT area{box.x, box.y, box.x + box.width, box.y + box.height};
    SetTextColor(m_dc, ToColorRef(colour));
    SetBkMode(m_dc, TRANSPARENT);
    ::DrawTextW(m_dc, wide.data(), static_cast<int>(wide.size()), &area,
                AlignFormat(align) | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
}

void GdiPlotPainter::ScrollLeft(int columns)
{
    // A shift of zero, or of the full width or more, is skipped; otherwise the rightmost `columns`
    // pixels keep their old content for the caller to redraw.
    if (columns <= 0 || columns >= m_width) return;
    BitBlt(m_dc, 0, 0, m_width - columns, m_height, m_dc, columns, 0, SRCCOPY);
}

bool GdiPlotPainter::Exposed(const PlotRect& rect) const
{
    if (!m_exposed) return true;
    const RECT& e = *m_exposed;
    // Half-open overlap: a rect at x 10 with width 5 meets an exposed area whose left is 14, but
    // not one whose left is 15.
    return rect.x < e.right && e.left < rect.x + rect.width && rect.y < e.bottom && e.top < rect.y + rect.height;
}

} // namespace pinvale::console::win32
