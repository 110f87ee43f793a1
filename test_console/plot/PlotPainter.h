// What the signals plot needs of a toolkit to draw: one-pixel lines, filled
// rectangles, a line of text and a scroll by whole columns. Each toolkit
// implements it once (QPainter, GDI); the plot decides everything it draws.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pinvale::console {

struct PlotColour {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const PlotColour&, const PlotColour&) = default;
};

// Pixels x .. x + width - 1, y .. y + height - 1.
struct PlotRect {
    int x = 0, y = 0, width = 0, height = 0;

    int Right() const { return x + width - 1; }
    int Bottom() const { return y + height - 1; }
    bool Intersects(const PlotRect& other) const
    {
        return x <= other.Right() && other.x <= Right() && y <= other.Bottom() && other.y <= Bottom();
    }
    friend bool operator==(const PlotRect&, const PlotRect&) = default;
};

// A horizontal or vertical line, one pixel wide, both ends drawn.
struct PlotLine {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PlotLine&, const PlotLine&) = default;
};

// Where a text sits in its box.
enum class TextAlign { LeftMiddle, RightMiddle, CentreMiddle, CentreTop };

class PlotPainter {
public:
    virtual ~PlotPainter() = default;

    virtual void FillRect(const PlotRect& rect, PlotColour colour) = 0;
    virtual void DrawLines(std::span<const PlotLine> lines, PlotColour colour) = 0;
    // One line of UTF-8 text in the plot's font.
    virtual void WriteText(const PlotRect& box, TextAlign align, PlotColour colour, std::string_view text) = 0;
    // Moves the whole picture left by `columns` pixels; what comes in on the
    // right is drawn afresh by the plot.
    virtual void ScrollLeft(int columns) = 0;
    // Whether any of `rect` is being redrawn. Texts cost the most to draw, so
    // the plot skips those that lie outside.
    virtual bool Exposed(const PlotRect& rect) const = 0;
};

} // namespace pinvale::console
