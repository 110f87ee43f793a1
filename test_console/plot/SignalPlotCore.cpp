/*
 * Lays out and draws the signals plot through a PlotPainter. A time maps to a column by floored
 * division of time times plot width by the span. The traces' picture is keyed to
 * m_tracesLastColumn, the column of the view's end: RebuildTraces draws all of it, and SampleAdded
 * scrolls it and redraws only the columns from the previous end on. DrawColumns clears those
 * columns, draws the grid, then draws each line and channel as a StepLine built by DrawSteps.
 * PaintAround then draws margins, axes, ticks and texts in window coordinates.
 */
#include "SignalPlotCore.h"

#include <algorithm>

namespace pinvale::console {

namespace {

// These are window pixels; the lane names and analog scale labels are drawn inside the left
// margin.
constexpr int LEFT_MARGIN = 72;
constexpr int RIGHT_MARGIN = 12;
constexpr int TOP_MARGIN = 8;
constexpr int AXIS_HEIGHT = 22;
// Each lane is LANE_HEIGHT tall with LANE_GAP between lanes, and its high and low levels sit
// LANE_INSET in from its top and bottom.
constexpr int LANE_HEIGHT = 24;
constexpr int LANE_GAP = 6;
constexpr int LANE_INSET = 4;
constexpr int LEGEND_HEIGHT = 22;
constexpr int LEGEND_ENTRY_WIDTH = 140;
constexpr int MIN_TICK_PIXELS = 70;
// These scale values are both gridded in the traces and labelled in the left margin.
constexpr std::array<int, 5> ANALOG_GRID = {0, 256, 512, 768, ANALOG_FULL_SCALE};
// Seconds between time-axis labels: the smallest that keeps them apart.
constexpr std::array<int, 10> TICK_STEPS_S = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600};

// Division rounding toward minus infinity, for times before the first sample.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    // Example: for FloorDiv(-7, 2), C++ gives -3 with remainder -1; the signs differ, so the
    // result is -4.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Where a trace sits for one sample; absent draws nothing.
struct Level {
    // This is false for a channel the sample does not report, which then gets no hold from it and
    // no jump into or out of it.
    bool present = false;
    int y = 0;
    // The part is drawn in the analog-use grey instead of the trace's colour.
    bool grey = false;
};

// A step line in two colours. Holds are horizontal and drawn two pixels
// thick, jumps vertical and one pixel wide, so that nothing spills into the
// neighbouring columns. Each grows by merging: any number of samples on one
// column costs at most one jump there.
class StepLine {
public:
    // Extends the last hold of the same colour when that hold is at the same y and ends where this
    // one starts, so a run of equal samples becomes one line.
    void Hold(int x0, int x1, int y, bool grey)
    {
        if (x1 <= x0) return;  // a point: the jumps into and out of it cover it
        std::vector<PlotLine>& holds = m_holds[grey ? 1 : 0];
        if (!holds.empty() && holds.back().y1 == y && holds.back().x1 == x0) {
            holds.back().x1 = x1;
            return;
        }
        holds.push_back({x0, y, x1, y});
    }
    // Merges into the last jump of the same colour on the same column by widening it to cover both
    // spans.
    void Jump(int x, int y0, int y1, bool grey)
    {
        std::vector<PlotLine>& jumps = m_jumps[grey ? 1 : 0];
        const int top = std::min(y0, y1), bottom = std::max(y0, y1);
        if (!jumps.empty() && jumps.back().x0 == x) {
            PlotLine& last = jumps.back();
            last.y0 = std::min(top, last.y0);
            last.y1 = std::max(bottom, last.y1);
            return;
        }
        jumps.push_back({x, top, x, bottom});
    }
    // Only what falls within `columns` is drawn.
    void Draw(PlotPainter& painter, const PlotRect& columns, PlotColour colour) const
    {
        // Grey is drawn first, so the trace's own colour lies over it where both share pixels.
        for (int grey : {1, 0}) {
            std::vector<PlotLine> lines;
            for (const PlotLine& jump : m_jumps[grey]) {
                // A jump is kept only if its column lies inside the given columns; holds below are
                // clipped to them instead.
                if (jump.x0 >= columns.x && jump.x0 <= columns.Right()) lines.push_back(jump);
            }
            for (const PlotLine& hold : m_holds[grey]) {
                const int x0 = std::max(hold.x0, columns.x), x1 = std::min(hold.x1, columns.Right());
                if (x0 > x1) continue;
                lines.push_back({x0, hold.y0, x1, hold.y0});
                // The second row is one above the level, so a hold covers rows y - 1 and y.
                lines.push_back({x0, hold.y0 - 1, x1, hold.y0 - 1});
            }
            if (!lines.empty()) painter.DrawLines(lines, grey ? PlotColours::IN_ANALOG_USE : colour);
        }
    }

private:
    // Index 0 holds lines in the trace's colour, index 1 lines in grey.
    std::array<std::vector<PlotLine>, 2> m_holds;
    std::array<std::vector<PlotLine>, 2> m_jumps;
};

// The height of an analog value in `area`: 0 at its bottom, full scale at its top.
int AnalogYIn(const PlotRect& area, int value)
{
    const int clamped = std::clamp(value, 0, ANALOG_FULL_SCALE);
    // Example: for an area of rows 150..374 and the value 512, the height is 374 - 512 * 224 /
    // 1023 = 374 - 112 = 262.
    return area.Bottom() - clamped * (area.Bottom() - area.y) / ANALOG_FULL_SCALE;
}

int LaneTop(int lineIndex)
{
    // Lane 0 starts at row 8, lane 1 at 38, and "lane" 4 at 128, which is where the legend goes.
    return TOP_MARGIN + lineIndex * (LANE_HEIGHT + LANE_GAP);
}

// Draws a text only where the painter redraws.
void Text(PlotPainter& painter, const PlotRect& box, TextAlign align, PlotColour colour, std::string_view text)
{
    if (painter.Exposed(box)) painter.WriteText(box, align, colour, text);
}

} // namespace

PlotColour PlotColours::Analog(int channel)
{
    static constexpr std::array<PlotColour, 3> colours = {
        PlotColour{0xC6, 0x28, 0x28}, PlotColour{0x2E, 0x7D, 0x32}, PlotColour{0xEF, 0x6C, 0x00}};
    // A channel outside 0..2 takes the colour of the nearest one.
    return colours[static_cast<std::size_t>(std::clamp(channel, 0, 2))];
}

std::array<std::string, 3> LastValueTexts(const StateReply& state)
{
    std::array<std::string, 3> texts;
    for (int channel = 0; channel < 3; ++channel) {
        const std::optional<std::uint16_t> reading = state.ChannelValue(channel);
        // A missing reading shows NO_VALUE_TEXT after the channel's name.
        texts[static_cast<std::size_t>(channel)] =
            std::string(ANALOG_NAMES[channel]) + ' ' + (reading ? std::to_string(*reading) : NO_VALUE_TEXT);
    }
    return texts;
}

// --- Geometry -------------------------------------------------------------------

SignalPlotCore::Layout SignalPlotCore::CurrentLayout() const
{
    Layout layout;
    layout.left = LEFT_MARGIN;
    // The max keeps the plot at least one column wide, since DrawSteps divides by that width, even
    // in a window narrower than both margins.
    layout.right = LEFT_MARGIN + std::max(m_width - LEFT_MARGIN - RIGHT_MARGIN, 1);
    layout.legendY = LaneTop(4);
    // In a short window, the axis stays at least 8 pixels below the legend. Example: a window 800
    // by 400 gives right 788 and axisY 378.
    layout.axisY = std::max(m_height - AXIS_HEIGHT, layout.legendY + LEGEND_HEIGHT + 8);
    const int analogTop = layout.legendY + LEGEND_HEIGHT;
    // The analog area runs from just below the legend to 4 pixels above the axis, which is rows
    // 150..374 when axisY is 378.
    layout.analog = {layout.left, analogTop, layout.right - layout.left, layout.axisY - 4 - analogTop + 1};
    return layout;
}

int SignalPlotCore::PlotWidth() const
{
    const Layout layout = CurrentLayout();
    return layout.right - layout.left;
}

std::int64_t SignalPlotCore::ColumnOf(std::int64_t timeMs) const
{
    // Example: a width of 600 and a span of 30000 make each column 50 ms, so 149 ms falls in
    // column 2 and -1 ms in column -1.
    return FloorDiv(timeMs * PlotWidth(), m_spanMs);
}

std::int64_t SignalPlotCore::FirstColumnInView() const
{
    // This puts the view end's column at the last x.
    return ColumnOf(ViewEndMs()) - PlotWidth() + 1;
}

std::int64_t SignalPlotCore::ViewEndMs() const
{
    // With no samples, the view ends at time 0.
    return Shown().Empty() ? 0 : Shown().Newest().timeMs;
}

int SignalPlotCore::TimeX(std::int64_t timeMs) const
{
    // Times outside the view are pinned to its first or last column.
    const std::int64_t column = std::clamp<std::int64_t>(ColumnOf(timeMs) - FirstColumnInView(), 0, PlotWidth() - 1);
    return LEFT_MARGIN + static_cast<int>(column);
}

int SignalPlotCore::LevelY(int lineIndex, bool high) const
{
    // Window y grows downward, so the high level has the smaller y.
    return high ? LaneTop(lineIndex) + LANE_INSET : LaneTop(lineIndex) + LANE_HEIGHT - LANE_INSET;
}

int SignalPlotCore::AnalogUseY(int lineIndex) const
{
    return LaneTop(lineIndex) + LANE_HEIGHT / 2;
}

int SignalPlotCore::AnalogY(int value) const
{
    return AnalogYIn(CurrentLayout().analog, value);
}

PlotRect SignalPlotCore::TracesRect() const
{
    const Layout layout = CurrentLayout();
    // The picture starts at row 0 and stops just above the axis line, which PaintAround draws at
    // axisY.
    return {layout.left, 0, layout.right - layout.left, layout.axisY};
}

// --- Size, span, pause, new samples ---------------------------------------------

void SignalPlotCore::SetSize(int width, int height)
{
    // An unchanged size keeps the picture valid, so repeated resizes cost no rebuild.
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    m_tracesValid = false;
}

void SignalPlotCore::SetSpanMs(std::int64_t spanMs)
{
    // Every call marks the picture for rebuilding, even with the same span.
    m_spanMs = std::clamp(spanMs, MIN_SPAN_MS, MAX_SPAN_MS);
    m_tracesValid = false;
}

void SignalPlotCore::SetPaused(bool paused)
{
    if (paused == IsPaused()) return;
    // The copy is a snapshot: later samples go only into m_live, and resuming drops the copy.
    if (paused) m_frozen.emplace(m_live);
    else m_frozen.reset();
    m_tracesValid = false;
}

PlotDamage SignalPlotCore::SampleAdded(PlotPainter& traces)
{
    // While paused, the picture shows the copy, so a live sample changes nothing on screen.
    if (IsPaused()) return {};
    // An invalid picture is not patched here; the whole window is reported instead.
    if (!m_tracesValid) return {true, {}};
    // The newest sample before this one held its level up to now: redraw from
    // its column on, after moving the picture left by the columns gone by.
    const std::int64_t previousLast = m_tracesLastColumn;
    // Example: with 50 ms columns, a sample at 1010 ms after one at 990 ms moves the end from
    // column 19 to 20. The picture scrolls by one column, and columns 19..20 are redrawn.
    const std::int64_t last = ColumnOf(m_live.Newest().timeMs);
    if (last > previousLast) {
        m_tracesLastColumn = last;
        // Beyond the width every column is drawn afresh anyway.
        if (last - previousLast < TracesRect().width) traces.ScrollLeft(static_cast<int>(last - previousLast));
    }
    // When no column has passed, only the current last column is redrawn.
    DrawColumns(traces, previousLast, last);
    // Once the picture scrolls, the time axis and the texts move too, so the whole window is
    // reported.
    if (last > previousLast) return {true, {}};
    // Texts cost more to draw than a column: they are redrawn only when the
    // newest sample changes them.
    const Layout layout = CurrentLayout();
    PlotDamage damage;
    // A strip three pixels wide around the newest sample's x, the full window height, covers the
    // traces drawn there.
    damage.rects.push_back({TimeX(m_live.Newest().timeMs) - 1, 0, 3, m_height});
    const StateReply& newest = m_live.Newest().state;
    // With a single sample, before is the sample itself; the Size() == 1 tests below force the
    // texts in that case.
    const StateReply& before = m_live.Size() > 1 ? m_live.At(m_live.Size() - 2).state : newest;
    if (m_live.Size() == 1 || newest.MeaningfulLines() != before.MeaningfulLines()) {
        // The lane names' colour follows which lines are meaningful.
        damage.rects.push_back({0, 0, layout.left, layout.legendY});
    }
    if (m_live.Size() == 1 || LastValueTexts(newest) != LastValueTexts(before)) {
        // This is the strip holding the three legend entries.
        damage.rects.push_back({layout.left, layout.legendY, 3 * LEGEND_ENTRY_WIDTH, LEGEND_HEIGHT});
    }
    return damage;
}

// --- The traces' picture --------------------------------------------------------

void SignalPlotCore::RebuildTraces(PlotPainter& traces)
{
    // This is set before drawing, because DrawColumns maps columns onto the picture from
    // m_tracesLastColumn.
    m_tracesLastColumn = ColumnOf(ViewEndMs());
    m_tracesValid = true;
    DrawColumns(traces, m_tracesLastColumn - TracesRect().width + 1, m_tracesLastColumn);
}

void SignalPlotCore::DrawColumns(PlotPainter& traces, std::int64_t firstColumn, std::int64_t lastColumn) const
{
    const PlotRect picture = TracesRect();
    const std::int64_t leftmost = m_tracesLastColumn - picture.width + 1;
    // Columns are clipped to the picture's range, leftmost .. m_tracesLastColumn, so nothing
    // outside it is drawn.
    firstColumn = std::max(firstColumn, leftmost);
    lastColumn = std::min(lastColumn, m_tracesLastColumn);
    if (firstColumn > lastColumn) return;
    // Example: m_tracesLastColumn 100 and width 50 give leftmost 51, so columns 90..100 fill
    // picture x 39..49.
    const PlotRect columns{static_cast<int>(firstColumn - leftmost), 0, static_cast<int>(lastColumn - firstColumn + 1),
                           picture.height};
    // Clearing first lets a column be redrawn any number of times without lines piling up.
    traces.FillRect(columns, PlotColours::BACKGROUND);
    std::vector<PlotLine> grid;
    // Grid rows are drawn at each lane's low level and at every analog scale value.
    for (int line = 0; line < 4; ++line) grid.push_back({columns.x, LevelY(line, false), columns.Right(), LevelY(line, false)});
    for (int value : ANALOG_GRID) grid.push_back({columns.x, AnalogY(value), columns.Right(), AnalogY(value)});
    traces.DrawLines(grid, PlotColours::GRID);

    for (int line = 0; line < 4; ++line) {
        const std::uint8_t mask = LINES[line].mask;
        const int high = LevelY(line, true), low = LevelY(line, false), middle = AnalogUseY(line);
        DrawSteps(traces, columns, firstColumn, lastColumn, [&](const StateReply& state) {
            const std::optional<bool> level = state.LineLevel(mask);
            // No level means the line is in analog use, which draws a grey hold at mid-lane.
            if (!level) return Level{true, middle, true};
            return Level{true, *level ? high : low, false};
        }, PlotColours::LINE);
    }
    const PlotRect area = CurrentLayout().analog;
    for (int channel = 0; channel < 3; ++channel) {
        DrawSteps(traces, columns, firstColumn, lastColumn, [&](const StateReply& state) {
            const std::optional<std::uint16_t> value = state.ChannelValue(channel);
            // A channel the sample does not report leaves a gap in its trace.
            if (!value) return Level{};
            return Level{true, AnalogYIn(area, *value), false};
        }, PlotColours::Analog(channel));
    }
}

template <typename LevelOf>
void SignalPlotCore::DrawSteps(PlotPainter& traces, const PlotRect& columns, std::int64_t firstColumn,
                               std::int64_t lastColumn, LevelOf levelOf, PlotColour colour) const
{
    const SignalHistory& shown = Shown();
    const int width = TracesRect().width;
    const std::int64_t leftmost = m_tracesLastColumn - width + 1;
    // Columns far outside the picture are pinned just beyond its edges.
    const auto x = [&](std::size_t i) {
        // Clamping to -1 .. width lets a hold that crosses an edge still span it after Draw clips
        // it, and keeps huge columns from being cast to int.
        const std::int64_t column = ColumnOf(shown.At(i).timeMs) - leftmost;
        return static_cast<int>(std::clamp<std::int64_t>(column, -1, width));
    };
    // The first sample on firstColumn or later, and the one before it, whose
    // level holds until then.
    const std::int64_t firstTime = -FloorDiv(-firstColumn * m_spanMs, PlotWidth());
    const std::size_t first = shown.FirstAtOrAfter(firstTime);
    StepLine steps;
    // The walk starts one sample early, since that sample's level holds into firstColumn. It stops
    // before the newest sample, which has no next sample to hold up to.
    for (std::size_t i = first > 0 ? first - 1 : 0; i + 1 < shown.Size(); ++i) {
        // Samples are in time order, so the first one past lastColumn ends the walk.
        if (ColumnOf(shown.At(i).timeMs) > lastColumn) break;
        const Level level = levelOf(shown.At(i).state);
        const Level next = levelOf(shown.At(i + 1).state);
        const int x1 = x(i + 1);
        if (level.present) steps.Hold(x(i), x1, level.y, level.grey);
        // A jump takes the next sample's grey, so entering analog use is drawn grey and leaving it
        // is drawn in colour.
        if (level.present && next.present && next.y != level.y) steps.Jump(x1, level.y, next.y, next.grey);
    }
    steps.Draw(traces, columns, colour);
}

// --- Around the traces ----------------------------------------------------------

void SignalPlotCore::PaintAround(PlotPainter& window) const
{
    const Layout layout = CurrentLayout();
    // Only the margins and the strip below the traces are cleared, which leaves the picture the
    // view has shown.
    window.FillRect({0, 0, layout.left, m_height}, PlotColours::BACKGROUND);
    window.FillRect({layout.right, 0, m_width - layout.right, m_height}, PlotColours::BACKGROUND);
    window.FillRect({layout.left, layout.axisY, layout.right - layout.left, m_height - layout.axisY},
                    PlotColours::BACKGROUND);
    DrawAxes(window, layout);
    DrawTimeAxis(window, layout);
    DrawLabels(window, layout);
}

void SignalPlotCore::DrawAxes(PlotPainter& window, const Layout& layout) const
{
    for (int value : ANALOG_GRID) {
        // Each scale label is 16 pixels tall, centred on its grid row, and ends 6 pixels short of
        // the plot.
        Text(window, {0, AnalogY(value) - 8, layout.left - 6, 16}, TextAlign::RightMiddle, PlotColours::TEXT,
             std::to_string(value));
    }
    const PlotLine axis{layout.left, layout.axisY, layout.right - 1, layout.axisY};
    window.DrawLines({&axis, 1}, PlotColours::TEXT);
}

void SignalPlotCore::DrawTimeAxis(PlotPainter& window, const Layout& layout) const
{
    const int width = layout.right - layout.left;
    int stepS = TICK_STEPS_S.back();
    // The step is the smallest one whose labels fall at least MIN_TICK_PIXELS apart, or the
    // largest if none do. Example: at width 716 and span 30000, 1 s gives 23 pixels, 2 s gives 47
    // and 5 s gives 119, so 5 s is used.
    for (int candidate : TICK_STEPS_S) {
        if (std::int64_t{candidate} * 1000 * width / m_spanMs >= MIN_TICK_PIXELS) {
            stepS = candidate;
            break;
        }
    }
    const std::int64_t stepMs = std::int64_t{stepS} * 1000;
    const std::int64_t endMs = ViewEndMs();
    std::vector<PlotLine> ticks;
    // The first tick is the first multiple of the step after the view's start, and never before 0.
    // Example: for end 47000, span 30000 and step 5000, FloorDiv(17000, 5000) is 3, so ticks run
    // from 20 s to 45 s.
    for (std::int64_t tick = std::max<std::int64_t>(0, FloorDiv(endMs - m_spanMs, stepMs) * stepMs + stepMs);
         tick <= endMs; tick += stepMs) {
        const int x = TimeX(tick);
        ticks.push_back({x, layout.axisY, x, layout.axisY + 4});
        // Each label box is 80 pixels wide, centred on its tick, and starts below the 4-pixel tick
        // mark.
        Text(window, {x - 40, layout.axisY + 4, 80, AXIS_HEIGHT - 4}, TextAlign::CentreTop, PlotColours::TEXT,
             std::to_string(tick / 1000) + " s");
    }
    if (!ticks.empty()) window.DrawLines(ticks, PlotColours::TEXT);
}

void SignalPlotCore::DrawLabels(PlotPainter& window, const Layout& layout) const
{
    const SignalHistory& shown = Shown();
    const StateReply* newest = shown.Empty() ? nullptr : &shown.Newest().state;
    // With no samples, every line's name is drawn as meaningful.
    const std::uint8_t digital = newest ? newest->MeaningfulLines() : ALL_LINES;
    for (int line = 0; line < 4; ++line) {
        const PlotColour colour = (digital & LINES[line].mask) != 0 ? PlotColours::LABEL : PlotColours::IN_ANALOG_USE;
        Text(window, {0, LaneTop(line), layout.left - 6, LANE_HEIGHT}, TextAlign::RightMiddle, colour, LINES[line].name);
    }
    // With no samples, the legend shows what LastValueTexts gives for a default StateReply.
    const std::array<std::string, 3> legend = LastValueTexts(newest ? *newest : StateReply{});
    for (int channel = 0; channel < 3; ++channel) {
        Text(window, {layout.left + channel * LEGEND_ENTRY_WIDTH, layout.legendY, LEGEND_ENTRY_WIDTH, LEGEND_HEIGHT},
             TextAlign::LeftMiddle, PlotColours::Analog(channel), legend[static_cast<std::size_t>(channel)]);
    }
    // The empty-history notice is centred in the analog area.
    if (shown.Empty()) Text(window, layout.analog, TextAlign::CentreMiddle, PlotColours::TEXT, NO_SAMPLES_TEXT);
}

} // namespace pinvale::console
