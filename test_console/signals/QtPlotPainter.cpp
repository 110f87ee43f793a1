/*
 * Draws plot primitives with QPainter on one of two targets. One is a painter already open on a
 * widget, limited by the exposed region. The other is a pixmap, on which it opens its own painter
 * on first use. ScrollLeft closes that painter before moving the pixmap's contents, and the next
 * draw reopens it.
 */
#include "QtPlotPainter.h"

#include <QVarLengthArray>

namespace pinvale::console {

namespace {

QRect ToQRect(const PlotRect& rect)
{
    return {rect.x, rect.y, rect.width, rect.height};
}

int AlignFlags(TextAlign align)
{
    switch (align) {
    case TextAlign::LeftMiddle: return Qt::AlignLeft | Qt::AlignVCenter;
    case TextAlign::RightMiddle: return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlign::CentreMiddle: return Qt::AlignCenter;
    case TextAlign::CentreTop: return Qt::AlignHCenter | Qt::AlignTop;
    }
    // Reached only for a value outside the enumerators; it falls back to centring.
    return Qt::AlignCenter;
}

} // namespace

QColor ToQColor(PlotColour colour)
{
    return {colour.r, colour.g, colour.b};
}

QtPlotPainter::QtPlotPainter(QPainter& painter, const QRegion& exposed) : m_painter(&painter), m_exposed(exposed) {}

QtPlotPainter::QtPlotPainter(QPixmap& pixmap) : m_pixmap(&pixmap) {}

QPainter& QtPlotPainter::Painter()
{
    if (m_painter) return *m_painter;
    // Opened lazily, and reopened after ScrollLeft has closed it.
    if (!m_pixmapPainter) m_pixmapPainter.emplace(m_pixmap);
    return *m_pixmapPainter;
}

void QtPlotPainter::FillRect(const PlotRect& rect, PlotColour colour)
{
    Painter().fillRect(ToQRect(rect), ToQColor(colour));
}

void QtPlotPainter::DrawLines(std::span<const PlotLine> lines, PlotColour colour)
{
    QPen pen(ToQColor(colour), 1);
    // A cosmetic pen stays one pixel wide whatever transform the painter has.
    pen.setCosmetic(true);
    QPainter& painter = Painter();
    painter.setPen(pen);
    // Up to 64 lines fit without a heap allocation.
    QVarLengthArray<QLine, 64> qlines;
    for (const PlotLine& line : lines) qlines.append(QLine(line.x0, line.y0, line.x1, line.y1));
    painter.drawLines(qlines.constData(), static_cast<int>(qlines.size()));
}

void QtPlotPainter::WriteText(const PlotRect& box, TextAlign align, PlotColour colour, std::string_view text)
{
    QPainter& painter = Painter();
    painter.setPen(ToQColor(colour));
    painter.drawText(ToQRect(box), AlignFlags(align),
                     QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtPlotPainter::ScrollLeft(int columns)
{
    // A pixmap cannot scroll while a painter is open on it.
    m_pixmapPainter.reset();
    if (m_pixmap) m_pixmap->scroll(-columns, 0, m_pixmap->rect());
}

bool QtPlotPainter::Exposed(const PlotRect& rect) const
{
    // With no exposed region, as when drawing on a pixmap, every rectangle counts as exposed.
    return !m_exposed || m_exposed->intersects(ToQRect(rect));
}

} // namespace pinvale::console
