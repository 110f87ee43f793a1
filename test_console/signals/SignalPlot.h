// The signals plot as a Qt widget: SignalPlotCore decides what is drawn and
// where; this keeps the traces' pixmap (in the screen's own pixel format, so
// that showing it is a plain copy), paints through QtPlotPainter and asks Qt
// to repaint what a new sample changed.
#pragma once

#include "SignalPlotCore.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace pinvale::console {

// The plot's colours as Qt's, for the pixel checks of the tests.
struct SignalColors {
    static QColor Line();
    static QColor InAnalogUse();
    static QColor Analog(int channel);
    static QColor Background();
};

class SignalPlot : public QWidget {
    Q_OBJECT

public:
    explicit SignalPlot(const SignalHistory& live, QWidget* parent = nullptr);

    void SetSpanMs(std::int64_t spanMs);
    std::int64_t SpanMs() const { return m_core.SpanMs(); }
    void SetPaused(bool paused);
    bool IsPaused() const { return m_core.IsPaused(); }
    // A sample has been added to the live history: draw it unless paused.
    void SamplesChanged();

    const SignalHistory& Shown() const { return m_core.Shown(); }
    std::int64_t ViewEndMs() const { return m_core.ViewEndMs(); }
    int TimeX(std::int64_t timeMs) const { return m_core.TimeX(timeMs); }
    int LevelY(int lineIndex, bool high) const { return m_core.LevelY(lineIndex, high); }
    int AnalogUseY(int lineIndex) const { return m_core.AnalogUseY(lineIndex); }
    int AnalogY(int value) const { return m_core.AnalogY(value); }

    QSize sizeHint() const override { return {720, 400}; }
    QSize minimumSizeHint() const override { return {360, 260}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SignalPlotCore m_core;
    QPixmap m_traces;
};

} // namespace pinvale::console
