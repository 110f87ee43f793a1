#include "SignalPlot.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <array>

namespace pinvale::console {

namespace {

constexpr int LEFT_MARGIN = 72;
constexpr int RIGHT_MARGIN = 12;
constexpr int TOP_MARGIN = 8;
constexpr int AXIS_HEIGHT = 22;
constexpr int LANE_HEIGHT = 24;
constexpr int LANE_GAP = 6;
constexpr int LANE_INSET = 4;
constexpr int LEGEND_HEIGHT = 22;
constexpr int LEGEND_ENTRY_WIDTH = 140;
constexpr int MIN_TICK_PIXELS = 70;
constexpr std::array<int, 5> ANALOG_GRID = {0, 256, 512, 768, ANALOG_FULL_SCALE};
// Seconds between time-axis labels: the smallest that keeps them apart.
constexpr std::array<int, 10> TICK_STEPS_S = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600};

const QColor GRID_COLOUR(0xE4, 0xE4, 0xE4);
const QColor TEXT_COLOUR(0x60, 0x60, 0x60);

// Division rounding toward minus infinity, for times before the first sample.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Where a trace sits for one sample; absent draws nothing.
struct Level {
    bool present = false;
    int y = 0;
    bool grey = false;
};

// A step line in two colours. Holds are horizontal and drawn two pixels
// thick, jumps vertical and one pixel wide, so that nothing spills into the
// neighbouring columns. Each grows by merging: any number of samples on one
// column costs at most one jump there.
class StepLine {
public:
    void Hold(int x0, int x1, int y, bool grey)
    {
        if (x1 <= x0) return;  // a point: the jumps into and out of it cover it
        QVector<QLine>& holds = m_holds[grey ? 1 : 0];
        if (!holds.isEmpty() && holds.back().y1() == y && holds.back().x2() == x0) {
            holds.back().setP2(QPoint(x1, y));
            return;
        }
        holds.append(QLine(x0, y, x1, y));
    }
    void Jump(int x, int y0, int y1, bool grey)
    {
        QVector<QLine>& jumps = m_jumps[grey ? 1 : 0];
        const int top = std::min(y0, y1), bottom = std::max(y0, y1);
        if (!jumps.isEmpty() && jumps.back().x1() == x) {
            QLine& last = jumps.back();
            last.setLine(x, std::min(top, last.y1()), x, std::max(bottom, last.y2()));
            return;
        }
        jumps.append(QLine(x, top, x, bottom));
    }
    void Draw(QPainter& painter, const QColor& colour) const
    {
        for (int grey : {1, 0}) {
            QPen pen(grey ? SignalColors::InAnalogUse() : colour, 1);
            pen.setCosmetic(true);
            painter.setPen(pen);
            painter.drawLines(m_jumps[grey]);
            painter.drawLines(m_holds[grey]);
            painter.translate(0, -1);
            painter.drawLines(m_holds[grey]);
            painter.translate(0, 1);
        }
    }

private:
    std::array<QVector<QLine>, 2> m_holds;
    std::array<QVector<QLine>, 2> m_jumps;
};

// The height of an analog value in `area`: 0 at its bottom, full scale at its top.
int AnalogYIn(const QRect& area, int value)
{
    const int clamped = std::clamp(value, 0, ANALOG_FULL_SCALE);
    return area.bottom() - clamped * (area.bottom() - area.top()) / ANALOG_FULL_SCALE;
}

int LaneTop(int lineIndex)
{
    return TOP_MARGIN + lineIndex * (LANE_HEIGHT + LANE_GAP);
}

} // namespace

std::array<QString, 3> LastValueTexts(const StateReply& state)
{
    std::array<QString, 3> texts;
    for (int channel = 0; channel < 3; ++channel) {
        const std::optional<std::uint16_t> reading = state.ChannelValue(channel);
        const QString value = reading ? QString::number(*reading) : QString::fromLatin1(NO_VALUE_TEXT);
        texts[static_cast<std::size_t>(channel)] =
            QStringLiteral("%1 %2").arg(QString::fromLatin1(ANALOG_NAMES[channel]), value);
    }
    return texts;
}

QColor SignalColors::Analog(int channel)
{
    static const std::array<QColor, 3> colours = {QColor(0xC6, 0x28, 0x28), QColor(0x2E, 0x7D, 0x32),
                                                  QColor(0xEF, 0x6C, 0x00)};
    return colours[static_cast<std::size_t>(std::clamp(channel, 0, 2))];
}

struct SignalPlot::Layout {
    int left = 0, right = 0;  // the plot's columns are left .. right - 1
    int legendY = 0;
    QRect analog;
    int axisY = 0;
};

SignalPlot::SignalPlot(const SignalHistory& live, QWidget* parent) : QWidget(parent), m_live(live)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// --- Geometry -------------------------------------------------------------------

SignalPlot::Layout SignalPlot::LayoutFor(QSize size) const
{
    Layout layout;
    layout.left = LEFT_MARGIN;
    layout.right = LEFT_MARGIN + std::max(size.width() - LEFT_MARGIN - RIGHT_MARGIN, 1);
    layout.legendY = LaneTop(4);
    layout.axisY = std::max(size.height() - AXIS_HEIGHT, layout.legendY + LEGEND_HEIGHT + 8);
    layout.analog = QRect(QPoint(layout.left, layout.legendY + LEGEND_HEIGHT), QPoint(layout.right - 1, layout.axisY - 4));
    return layout;
}

int SignalPlot::PlotWidth() const
{
    const Layout layout = LayoutFor(size());
    return layout.right - layout.left;
}

std::int64_t SignalPlot::ColumnOf(std::int64_t timeMs) const
{
    return FloorDiv(timeMs * PlotWidth(), m_spanMs);
}

std::int64_t SignalPlot::FirstColumnInView() const
{
    return ColumnOf(ViewEndMs()) - PlotWidth() + 1;
}

std::int64_t SignalPlot::ViewEndMs() const
{
    return Shown().Empty() ? 0 : Shown().Newest().timeMs;
}

int SignalPlot::TimeX(std::int64_t timeMs) const
{
    const std::int64_t column = std::clamp<std::int64_t>(ColumnOf(timeMs) - FirstColumnInView(), 0, PlotWidth() - 1);
    return LEFT_MARGIN + static_cast<int>(column);
}

int SignalPlot::LevelY(int lineIndex, bool high) const
{
    return high ? LaneTop(lineIndex) + LANE_INSET : LaneTop(lineIndex) + LANE_HEIGHT - LANE_INSET;
}

int SignalPlot::AnalogUseY(int lineIndex) const
{
    return LaneTop(lineIndex) + LANE_HEIGHT / 2;
}

int SignalPlot::AnalogY(int value) const
{
    return AnalogYIn(LayoutFor(size()).analog, value);
}

// --- Span, pause, new samples ---------------------------------------------------

void SignalPlot::SetSpanMs(std::int64_t spanMs)
{
    m_spanMs = std::clamp(spanMs, MIN_SPAN_MS, MAX_SPAN_MS);
    m_tracesValid = false;
    update();
}

void SignalPlot::SetPaused(bool paused)
{
    if (paused == IsPaused()) return;
    if (paused) m_frozen.emplace(m_live);
    else m_frozen.reset();
    m_tracesValid = false;
    update();
}

void SignalPlot::SamplesChanged()
{
    if (IsPaused()) return;
    if (!m_tracesValid) {
        update();
        return;
    }
    // The newest sample before this one held its level up to now: redraw from
    // its column on, after moving the picture left by the columns gone by.
    const std::int64_t previousLast = m_tracesLastColumn;
    const std::int64_t last = ColumnOf(m_live.Newest().timeMs);
    if (last > previousLast) ScrollTraces(last - previousLast);
    DrawColumns(previousLast, last);
    if (last > previousLast) {
        update();
        return;
    }
    // Texts cost more to draw than a column: they are redrawn only when the
    // newest sample changes them.
    const Layout layout = LayoutFor(size());
    update(QRect(TimeX(m_live.Newest().timeMs) - 1, 0, 3, height()));
    const StateReply& newest = m_live.Newest().state;
    const StateReply& before = m_live.Size() > 1 ? m_live.At(m_live.Size() - 2).state : newest;
    if (m_live.Size() == 1 || newest.MeaningfulLines() != before.MeaningfulLines()) {
        update(QRect(0, 0, layout.left, layout.legendY));
    }
    if (m_live.Size() == 1 || LastValueTexts(newest) != LastValueTexts(before)) {
        update(QRect(layout.left, layout.legendY, 3 * LEGEND_ENTRY_WIDTH, LEGEND_HEIGHT));
    }
}

void SignalPlot::resizeEvent(QResizeEvent*)
{
    m_tracesValid = false;
}

// --- The traces' picture --------------------------------------------------------

void SignalPlot::RebuildTraces()
{
    const Layout layout = LayoutFor(size());
    const QSize size(layout.right - layout.left, layout.axisY);
    if (m_traces.size() != size) m_traces = QPixmap(size);
    m_tracesLastColumn = ColumnOf(ViewEndMs());
    m_tracesValid = true;
    DrawColumns(m_tracesLastColumn - size.width() + 1, m_tracesLastColumn);
}

void SignalPlot::ScrollTraces(std::int64_t columns)
{
    m_tracesLastColumn += columns;
    // Beyond the width every column is drawn afresh anyway.
    if (columns < m_traces.width()) m_traces.scroll(-static_cast<int>(columns), 0, m_traces.rect());
}

void SignalPlot::DrawColumns(std::int64_t firstColumn, std::int64_t lastColumn)
{
    const std::int64_t leftmost = m_tracesLastColumn - m_traces.width() + 1;
    firstColumn = std::max(firstColumn, leftmost);
    lastColumn = std::min(lastColumn, m_tracesLastColumn);
    if (firstColumn > lastColumn) return;
    const QRect columns(static_cast<int>(firstColumn - leftmost), 0, static_cast<int>(lastColumn - firstColumn + 1),
                        m_traces.height());
    QPainter painter(&m_traces);
    painter.setClipRect(columns);
    painter.fillRect(columns, SignalColors::Background());
    painter.setPen(GRID_COLOUR);
    for (int line = 0; line < 4; ++line) painter.drawLine(columns.left(), LevelY(line, false), columns.right(), LevelY(line, false));
    for (int value : ANALOG_GRID) painter.drawLine(columns.left(), AnalogY(value), columns.right(), AnalogY(value));

    for (int line = 0; line < 4; ++line) {
        const std::uint8_t mask = LINES[line].mask;
        const int high = LevelY(line, true), low = LevelY(line, false), middle = AnalogUseY(line);
        DrawSteps(painter, firstColumn, lastColumn, [&](const StateReply& state) {
            const std::optional<bool> level = state.LineLevel(mask);
            if (!level) return Level{true, middle, true};
            return Level{true, *level ? high : low, false};
        }, SignalColors::Line());
    }
    const QRect area = LayoutFor(size()).analog;
    for (int channel = 0; channel < 3; ++channel) {
        DrawSteps(painter, firstColumn, lastColumn, [&](const StateReply& state) {
            const std::optional<std::uint16_t> value = state.ChannelValue(channel);
            if (!value) return Level{};
            return Level{true, AnalogYIn(area, *value), false};
        }, SignalColors::Analog(channel));
    }
}

template <typename LevelOf>
void SignalPlot::DrawSteps(QPainter& painter, std::int64_t firstColumn, std::int64_t lastColumn, LevelOf levelOf,
                           const QColor& colour) const
{
    const SignalHistory& shown = Shown();
    const std::int64_t leftmost = m_tracesLastColumn - m_traces.width() + 1;
    // Columns far outside the picture are pinned just beyond its edges.
    const auto x = [&](std::size_t i) {
        const std::int64_t column = ColumnOf(shown.At(i).timeMs) - leftmost;
        return static_cast<int>(std::clamp<std::int64_t>(column, -1, m_traces.width()));
    };
    // The first sample on firstColumn or later, and the one before it, whose
    // level holds until then.
    const std::int64_t firstTime = -FloorDiv(-firstColumn * m_spanMs, PlotWidth());
    const std::size_t first = shown.FirstAtOrAfter(firstTime);
    StepLine steps;
    for (std::size_t i = first > 0 ? first - 1 : 0; i + 1 < shown.Size(); ++i) {
        if (ColumnOf(shown.At(i).timeMs) > lastColumn) break;
        const Level level = levelOf(shown.At(i).state);
        const Level next = levelOf(shown.At(i + 1).state);
        const int x1 = x(i + 1);
        if (level.present) steps.Hold(x(i), x1, level.y, level.grey);
        if (level.present && next.present && next.y != level.y) steps.Jump(x1, level.y, next.y, next.grey);
    }
    steps.Draw(painter, colour);
}

// --- Painting -------------------------------------------------------------------

void SignalPlot::paintEvent(QPaintEvent* event)
{
    if (!m_tracesValid) RebuildTraces();
    const Layout layout = LayoutFor(size());
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.fillRect(QRect(0, 0, layout.left, height()), SignalColors::Background());
    painter.fillRect(QRect(layout.right, 0, width() - layout.right, height()), SignalColors::Background());
    painter.fillRect(QRect(layout.left, layout.axisY, layout.right - layout.left, height() - layout.axisY),
                     SignalColors::Background());
    painter.drawPixmap(layout.left, 0, m_traces);
    // Texts are the dearest part of a redraw: only those in the region are drawn.
    const auto text = [&](const QRect& box, int flags, const QString& string) {
        if (event->region().intersects(box)) painter.drawText(box, flags, string);
    };
    DrawAxes(painter, layout, text);
    DrawTimeAxis(painter, layout, text);
    DrawLabels(painter, layout, text);
}

void SignalPlot::DrawAxes(QPainter& painter, const Layout& layout, const TextDrawer& text) const
{
    painter.setPen(TEXT_COLOUR);
    for (int value : ANALOG_GRID) {
        text(QRect(0, AnalogY(value) - 8, layout.left - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
             QString::number(value));
    }
    painter.drawLine(layout.left, layout.axisY, layout.right - 1, layout.axisY);
}

void SignalPlot::DrawTimeAxis(QPainter& painter, const Layout& layout, const TextDrawer& text) const
{
    const int width = layout.right - layout.left;
    int stepS = TICK_STEPS_S.back();
    for (int candidate : TICK_STEPS_S) {
        if (std::int64_t{candidate} * 1000 * width / m_spanMs >= MIN_TICK_PIXELS) {
            stepS = candidate;
            break;
        }
    }
    const std::int64_t stepMs = std::int64_t{stepS} * 1000;
    const std::int64_t endMs = ViewEndMs();
    painter.setPen(TEXT_COLOUR);
    for (std::int64_t tick = std::max<std::int64_t>(0, FloorDiv(endMs - m_spanMs, stepMs) * stepMs + stepMs);
         tick <= endMs; tick += stepMs) {
        const int x = TimeX(tick);
        painter.drawLine(x, layout.axisY, x, layout.axisY + 4);
        text(QRect(x - 40, layout.axisY + 4, 80, AXIS_HEIGHT - 4), Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("%1 s").arg(tick / 1000));
    }
}

void SignalPlot::DrawLabels(QPainter& painter, const Layout& layout, const TextDrawer& text) const
{
    const SignalHistory& shown = Shown();
    const StateReply* newest = shown.Empty() ? nullptr : &shown.Newest().state;
    const std::uint8_t digital = newest ? newest->MeaningfulLines() : ALL_LINES;
    for (int line = 0; line < 4; ++line) {
        painter.setPen((digital & LINES[line].mask) != 0 ? QColor(Qt::black) : SignalColors::InAnalogUse());
        text(QRect(0, LaneTop(line), layout.left - 6, LANE_HEIGHT), Qt::AlignRight | Qt::AlignVCenter,
             QString::fromLatin1(LINES[line].name));
    }
    const std::array<QString, 3> legend = LastValueTexts(newest ? *newest : StateReply{});
    for (int channel = 0; channel < 3; ++channel) {
        painter.setPen(SignalColors::Analog(channel));
        text(QRect(layout.left + channel * LEGEND_ENTRY_WIDTH, layout.legendY, LEGEND_ENTRY_WIDTH, LEGEND_HEIGHT),
             Qt::AlignLeft | Qt::AlignVCenter, legend[static_cast<std::size_t>(channel)]);
    }
    if (shown.Empty()) {
        painter.setPen(TEXT_COLOUR);
        text(layout.analog, Qt::AlignCenter, tr("No samples yet"));
    }
}

} // namespace pinvale::console
