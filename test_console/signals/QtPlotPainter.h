// The plot's painter on QPainter: onto the widget while it paints, or onto
// the traces' pixmap, which it can also scroll.
#pragma once

#include "PlotPainter.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QRegion>

#include <optional>

namespace pinvale::console {

QColor ToQColor(PlotColour colour);

class QtPlotPainter final : public PlotPainter {
public:
    // Onto a widget's painter; texts outside `exposed` are skipped.
    QtPlotPainter(QPainter& painter, const QRegion& exposed);
    // Onto a pixmap, painted on only when drawn on, so that it can scroll between.
    explicit QtPlotPainter(QPixmap& pixmap);

    void FillRect(const PlotRect& rect, PlotColour colour) override;
    void DrawLines(std::span<const PlotLine> lines, PlotColour colour) override;
    void WriteText(const PlotRect& box, TextAlign align, PlotColour colour, std::string_view text) override;
    void ScrollLeft(int columns) override;
    bool Exposed(const PlotRect& rect) const override;

private:
    QPainter& Painter();

    QPixmap* m_pixmap = nullptr;
    QPainter* m_painter = nullptr;
    std::optional<QPainter> m_pixmapPainter;
    std::optional<QRegion> m_exposed;
};

} // namespace pinvale::console
