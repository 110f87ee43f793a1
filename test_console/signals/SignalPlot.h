// The traces of the signals window, drawn with QPainter: the four lines as
// high/low steps in lanes at the top (grey, at mid-lane, while a line is in
// analog use), the analog channels on a 0-1023 scale below, a time axis in
// seconds along the bottom. The view ends at the newest sample and reaches
// back one span; a paused view shows a copy of the samples taken at Pause.
//
// Time maps onto fixed pixel columns (a column is span / width milliseconds),
// and the traces are kept in a pixmap that scrolls by whole columns: a new
// sample redraws only the columns it touches, so its cost does not grow with
// the number of samples in view.
#pragma once

#include "SignalHistory.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace pinvale::console {

inline constexpr std::int64_t MIN_SPAN_MS = 5'000;
inline constexpr std::int64_t MAX_SPAN_MS = SIGNAL_HISTORY_MS;
inline constexpr int ANALOG_FULL_SCALE = 1023;

// The analog values of a sample as the plot shows the last one: "ADC0 512",
// "ADC2 ---" for a channel that the sample's mode does not use.
std::array<QString, 3> LastValueTexts(const StateReply& state);

// Colours of the traces, fixed so that a picture reads the same everywhere.
struct SignalColors {
    static QColor Line() { return QColor(0x15, 0x65, 0xC0); }
    static QColor InAnalogUse() { return QColor(0xB0, 0xB0, 0xB0); }
    static QColor Analog(int channel);
    static QColor Background() { return Qt::white; }
};

class SignalPlot : public QWidget {
    Q_OBJECT

public:
    explicit SignalPlot(const SignalHistory& live, QWidget* parent = nullptr);

    // Clamped to MIN_SPAN_MS .. MAX_SPAN_MS.
    void SetSpanMs(std::int64_t spanMs);
    std::int64_t SpanMs() const { return m_spanMs; }
    // Pausing copies the samples taken so far and shows only them; sampling
    // into the live history goes on.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_frozen.has_value(); }
    // A sample has been added to the live history: draw it unless paused.
    void SamplesChanged();

    // The samples in view: the live ones, or the copy taken at Pause.
    const SignalHistory& Shown() const { return m_frozen ? *m_frozen : m_live; }
    // Time at the right edge of the view: the newest shown sample's.
    std::int64_t ViewEndMs() const;

    // Where things are drawn at the widget's present size.
    int TimeX(std::int64_t timeMs) const;
    int LevelY(int lineIndex, bool high) const;
    int AnalogUseY(int lineIndex) const;
    int AnalogY(int value) const;

    QSize sizeHint() const override { return {720, 400}; }
    QSize minimumSizeHint() const override { return {360, 260}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Layout;
    Layout LayoutFor(QSize size) const;
    int PlotWidth() const;
    std::int64_t ColumnOf(std::int64_t timeMs) const;
    std::int64_t FirstColumnInView() const;

    void RebuildTraces();
    void ScrollTraces(std::int64_t columns);
    void DrawColumns(std::int64_t firstColumn, std::int64_t lastColumn);
    template <typename LevelOf>
    void DrawSteps(QPainter& painter, std::int64_t firstColumn, std::int64_t lastColumn, LevelOf levelOf,
                   const QColor& colour) const;

    using TextDrawer = std::function<void(const QRect& box, int flags, const QString& text)>;
    void DrawAxes(QPainter& painter, const Layout& layout, const TextDrawer& text) const;
    void DrawTimeAxis(QPainter& painter, const Layout& layout, const TextDrawer& text) const;
    void DrawLabels(QPainter& painter, const Layout& layout, const TextDrawer& text) const;

    const SignalHistory& m_live;
    std::optional<SignalHistory> m_frozen;
    std::int64_t m_spanMs = 30'000;
    // The traces of the columns in view, in the screen's own pixel format so
    // that showing them is a plain copy; x = 0 is the plot's left edge.
    QPixmap m_traces;
    std::int64_t m_tracesLastColumn = 0;
    bool m_tracesValid = false;
};

} // namespace pinvale::console
