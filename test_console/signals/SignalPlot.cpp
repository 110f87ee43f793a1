/*
 * Paints the signals widget in two layers: a pixmap of the traces and the axes and texts around
 * it. The core rebuilds the pixmap only when it reports the traces invalid. The surroundings are
 * painted straight onto the widget, for the exposed region, on each paint. A new sample is drawn
 * onto the pixmap at once, and only the damage the core reports is passed to update, so Qt
 * repaints just that.
 */
#include "SignalPlot.h"

#include "QtPlotPainter.h"

#include <QPaintEvent>
#include <QPainter>

namespace pinvale::console {

QColor SignalColors::Line()
{
    return ToQColor(PlotColours::LINE);
}

QColor SignalColors::InAnalogUse()
{
    return ToQColor(PlotColours::IN_ANALOG_USE);
}

QColor SignalColors::Analog(int channel)
{
    return ToQColor(PlotColours::Analog(channel));
}

QColor SignalColors::Background()
{
    return ToQColor(PlotColours::BACKGROUND);
}

SignalPlot::SignalPlot(const SignalHistory& live, QWidget* parent) : QWidget(parent), m_core(live)
{
    // Tells Qt that paintEvent covers every pixel of its region, with the pixmap copy plus
    // PaintAround, so Qt does not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_core.SetSize(width(), height());
}

void SignalPlot::SetSpanMs(std::int64_t spanMs)
{
    m_core.SetSpanMs(spanMs);
    update();
}

void SignalPlot::SetPaused(bool paused)
{
    if (paused == IsPaused()) return;
    m_core.SetPaused(paused);
    update();
}

void SignalPlot::SamplesChanged()
{
    QtPlotPainter traces(m_traces);
    const PlotDamage damage = m_core.SampleAdded(traces);
    if (damage.whole) update();
    for (const PlotRect& rect : damage.rects) update(QRect(rect.x, rect.y, rect.width, rect.height));
}

void SignalPlot::resizeEvent(QResizeEvent*)
{
    m_core.SetSize(width(), height());
}

void SignalPlot::paintEvent(QPaintEvent* event)
{
    const PlotRect traces = m_core.TracesRect();
    if (!m_core.TracesValid()) {
        // The pixmap is reallocated only when the traces' size has changed, so a rebuild at the
        // same size draws over the old one.
        if (m_traces.size() != QSize(traces.width, traces.height)) m_traces = QPixmap(traces.width, traces.height);
        QtPlotPainter picture(m_traces);
        m_core.RebuildTraces(picture);
    }
    QPainter painter(this);
    // The clip keeps the pixmap copy within what Qt asked to repaint, for example the damage
    // rectangles from SamplesChanged.
    painter.setClipRegion(event->region());
    painter.drawPixmap(traces.x, traces.y, m_traces);
    QtPlotPainter window(painter, event->region());
    m_core.PaintAround(window);
}

} // namespace pinvale::console
