// The signals plot without a toolkit: the four lines as high/low steps in
// lanes at the top (grey, at mid-lane, while a line is in analog use), the
// analog channels on a 0-1023 scale below, a time axis in seconds along the
// bottom. The view ends at the newest sample and reaches back one span; a
// paused view shows a copy of the samples taken at Pause.
//
// Time maps onto fixed pixel columns (a column is span / width milliseconds).
// The traces live in a picture of their own, TracesSize() big, that the view
// keeps and shows at (TracesLeft(), 0); it scrolls by whole columns, so a new
// sample redraws only the columns it touches and its cost does not grow with
// the number of samples in view. Around and over it the plot draws the
// margins, the axes and the texts.
#pragma once

#include "PlotPainter.h"
#include "SignalHistory.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pinvale::console {

inline constexpr std::int64_t MIN_SPAN_MS = 5'000;
inline constexpr std::int64_t MAX_SPAN_MS = SIGNAL_HISTORY_MS;
inline constexpr int ANALOG_FULL_SCALE = 1023;

struct SpanChoice {
    const char* text;
    std::int64_t ms;
};
// The spans a user picks from, and the one a new window starts with.
inline constexpr std::array<SpanChoice, 7> SPAN_CHOICES = {{{"5 s", MIN_SPAN_MS},
                                                            {"10 s", 10'000},
                                                            {"30 s", 30'000},
                                                            {"1 min", 60'000},
                                                            {"2 min", 120'000},
                                                            {"5 min", 300'000},
                                                            {"10 min", MAX_SPAN_MS}}};
inline constexpr std::size_t DEFAULT_SPAN_INDEX = 2;

inline constexpr char NO_SAMPLES_TEXT[] = "No samples yet";
// The window's notice while the dialog does not poll.
inline constexpr char POLLING_OFF_TEXT[] = "Auto Polling is off";

// Colours of the traces, fixed so that a picture reads the same everywhere.
struct PlotColours {
    static constexpr PlotColour LINE{0x15, 0x65, 0xC0};
    static constexpr PlotColour IN_ANALOG_USE{0xB0, 0xB0, 0xB0};
    static constexpr PlotColour BACKGROUND{0xFF, 0xFF, 0xFF};
    static constexpr PlotColour GRID{0xE4, 0xE4, 0xE4};
    static constexpr PlotColour TEXT{0x60, 0x60, 0x60};
    static constexpr PlotColour LABEL{0x00, 0x00, 0x00};
    static PlotColour Analog(int channel);
};

// The analog values of a sample as the plot shows the last one: "ADC0 512",
// "ADC2 ---" for a channel that the sample's mode does not use.
std::array<std::string, 3> LastValueTexts(const StateReply& state);

// What of the window a new sample leaves to redraw.
struct PlotDamage {
    bool whole = false;
    std::vector<PlotRect> rects;
};

class SignalPlotCore {
public:
    explicit SignalPlotCore(const SignalHistory& live) : m_live(live) {}

    // The window's size; the traces' picture is drawn afresh after a change.
    void SetSize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Clamped to MIN_SPAN_MS .. MAX_SPAN_MS.
    void SetSpanMs(std::int64_t spanMs);
    std::int64_t SpanMs() const { return m_spanMs; }
    // Pausing copies the samples taken so far and shows only them; sampling
    // into the live history goes on.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_frozen.has_value(); }

    // The samples in view: the live ones, or the copy taken at Pause.
    const SignalHistory& Shown() const { return m_frozen ? *m_frozen : m_live; }
    // Time at the right edge of the view: the newest shown sample's.
    std::int64_t ViewEndMs() const;

    // Where things are drawn at the present size, in window pixels.
    int TimeX(std::int64_t timeMs) const;
    int LevelY(int lineIndex, bool high) const;
    int AnalogUseY(int lineIndex) const;
    int AnalogY(int value) const;

    // The traces' picture: its size, where the window shows it, and whether
    // it must be drawn afresh (after a size, span or pause change).
    PlotRect TracesRect() const;
    bool TracesValid() const { return m_tracesValid; }
    // Draws the whole picture of the traces, which the view has sized to TracesRect().
    void RebuildTraces(PlotPainter& traces);
    // A sample has been added to the live history: scrolls the traces'
    // picture and draws the columns the sample touches (nothing while
    // paused), and says what of the window to redraw.
    PlotDamage SampleAdded(PlotPainter& traces);
    // Draws what lies around and over the traces, after the view has shown them.
    void PaintAround(PlotPainter& window) const;

private:
    struct Layout {
        int left = 0, right = 0;  // the plot's columns are left .. right - 1
        int legendY = 0;
        PlotRect analog;
        int axisY = 0;
    };
    Layout CurrentLayout() const;
    int PlotWidth() const;
    std::int64_t ColumnOf(std::int64_t timeMs) const;
    std::int64_t FirstColumnInView() const;

    void DrawColumns(PlotPainter& traces, std::int64_t firstColumn, std::int64_t lastColumn) const;
    template <typename LevelOf>
    void DrawSteps(PlotPainter& traces, const PlotRect& columns, std::int64_t firstColumn, std::int64_t lastColumn,
                   LevelOf levelOf, PlotColour colour) const;
    void DrawAxes(PlotPainter& window, const Layout& layout) const;
    void DrawTimeAxis(PlotPainter& window, const Layout& layout) const;
    void DrawLabels(PlotPainter& window, const Layout& layout) const;

    const SignalHistory& m_live;
    std::optional<SignalHistory> m_frozen;
    std::int64_t m_spanMs = SPAN_CHOICES[DEFAULT_SPAN_INDEX].ms;
    int m_width = 0, m_height = 0;
    std::int64_t m_tracesLastColumn = 0;
    bool m_tracesValid = false;
};

} // namespace pinvale::console
