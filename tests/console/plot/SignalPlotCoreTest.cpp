// The signals plot without a toolkit: the span, which columns a new sample
// redraws and what of the window it leaves to repaint, the paused copy, and
// the texts around the traces.
#include "RecordingPainter.h"
#include "SignalPlotCore.h"
#include "StateReplies.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pinvale::console;
using pinvale::StateReply;

namespace {

constexpr int WIDTH = 900, HEIGHT = 520;
constexpr int PLOT_WIDTH = 816;  // the window less the margins left and right

using console_test::MakeState;

// A plot of a fixed size over its own history, its traces drawn once.
struct PlotFixture {
    PlotFixture() { plot.SetSize(WIDTH, HEIGHT); }
    // Adds a sample and tells the plot, as a window does.
    PlotDamage Add(std::int64_t timeMs, const StateReply& state)
    {
        history.Add({timeMs, state});
        traces.Clear();
        return plot.SampleAdded(traces);
    }
    void Rebuild()
    {
        traces.Clear();
        plot.RebuildTraces(traces);
    }
    // The columns of the traces' picture that anything was drawn on.
    std::pair<int, int> ColumnsDrawn() const
    {
        int left = PLOT_WIDTH, right = -1;
        for (const auto& fill : traces.fills) left = std::min(left, fill.rect.x), right = std::max(right, fill.rect.Right());
        for (const auto& line : traces.lines) {
            left = std::min({left, line.line.x0, line.line.x1});
            right = std::max({right, line.line.x0, line.line.x1});
        }
        return {left, right};
    }
    SignalHistory history;
    SignalPlotCore plot{history};
    RecordingPainter traces;
};

} // namespace

TEST(SignalPlotCore, SpanStartsAtTheDefaultChoiceAndIsClamped)
{
    PlotFixture f;
    EXPECT_EQ(f.plot.SpanMs(), 30'000);
    EXPECT_EQ(SPAN_CHOICES[DEFAULT_SPAN_INDEX].ms, 30'000);
    EXPECT_EQ(SPAN_CHOICES.front().ms, MIN_SPAN_MS);
    EXPECT_EQ(SPAN_CHOICES.back().ms, MAX_SPAN_MS);
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {1'000, MIN_SPAN_MS}, {-5, MIN_SPAN_MS}, {60'000, 60'000}, {3'600'000, MAX_SPAN_MS}};
    for (const auto& [asked, span] : cases) {
        f.Rebuild();
        f.plot.SetSpanMs(asked);
        EXPECT_EQ(f.plot.SpanMs(), span) << asked;
        EXPECT_FALSE(f.plot.TracesValid()) << "a new span draws the traces afresh";
    }
}

TEST(SignalPlotCore, TracesFillThePlotBetweenTheMarginsAboveTheAxis)
{
    PlotFixture f;
    const PlotRect traces = f.plot.TracesRect();
    EXPECT_EQ(traces.width, PLOT_WIDTH);
    EXPECT_EQ(traces.y, 0);
    EXPECT_GT(traces.height, f.plot.AnalogY(0));
    f.Add(0, MakeState(0x40, 0x0F));
    f.Rebuild();
    EXPECT_TRUE(f.plot.TracesValid());
    EXPECT_EQ(f.ColumnsDrawn(), std::make_pair(0, PLOT_WIDTH - 1));
    f.plot.SetSize(WIDTH + 10, HEIGHT);
    EXPECT_FALSE(f.plot.TracesValid());
    EXPECT_EQ(f.plot.TracesRect().width, PLOT_WIDTH + 10);
}

// A sample on the newest column redraws that column alone and leaves a
// three-pixel strip to repaint, plus the texts it changed; one that starts
// new columns scrolls the picture by them and redraws from the old newest one.
TEST(SignalPlotCore, ANewSampleRedrawsOnlyTheColumnsItTouches)
{
    PlotFixture f;
    f.Add(0, MakeState(0x40, 0x01));
    f.Rebuild();

    const PlotDamage same = f.Add(10, MakeState(0x40, 0x01));  // column 0 still
    EXPECT_TRUE(f.traces.scrolls.empty());
    EXPECT_FALSE(same.whole);
    EXPECT_EQ(f.ColumnsDrawn(), std::make_pair(PLOT_WIDTH - 1, PLOT_WIDTH - 1));
    ASSERT_EQ(same.rects.size(), 1u) << "the same texts: only the strip";
    EXPECT_EQ(same.rects[0], (PlotRect{f.plot.TimeX(10) - 1, 0, 3, HEIGHT}));

    const PlotDamage changed = f.Add(20, MakeState(0x41, 0x01, 300));  // PB5 goes analog, ADC0 shows a value
    EXPECT_FALSE(changed.whole);
    EXPECT_EQ(changed.rects.size(), 3u) << "strip, line labels and legend";

    const PlotDamage later = f.Add(370, MakeState(0x41, 0x00, 300));  // 370 * 816 / 30000 = column 10
    EXPECT_TRUE(later.whole);
    EXPECT_EQ(f.traces.scrolls, std::vector<int>{10});
    EXPECT_EQ(f.ColumnsDrawn(), std::make_pair(PLOT_WIDTH - 11, PLOT_WIDTH - 1));

    f.Add(370 + 40'000, MakeState(0x41, 0x00, 300));  // more than the width: all afresh, no scroll
    EXPECT_TRUE(f.traces.scrolls.empty());
    EXPECT_EQ(f.ColumnsDrawn(), std::make_pair(0, PLOT_WIDTH - 1));
}

TEST(SignalPlotCore, ASampleBeforeTheTracesAreDrawnAsksForAWholeRepaint)
{
    PlotFixture f;
    const PlotDamage damage = f.Add(0, MakeState(0x40, 0x01));
    EXPECT_TRUE(damage.whole);
    EXPECT_TRUE(f.traces.fills.empty());
}

// The step of PB0 from low to high: a hold two pixels thick at the low level,
// a jump on the new sample's column, never outside the columns redrawn.
TEST(SignalPlotCore, AStepIsAHoldAndAJumpOnTheSamplesColumn)
{
    PlotFixture f;
    f.Add(0, MakeState(0x40, 0x00));
    f.Add(15'000, MakeState(0x40, 0x01));
    f.Rebuild();
    const int x = f.plot.TimeX(15'000) - f.plot.TracesRect().x;
    const int low = f.plot.LevelY(3, false), high = f.plot.LevelY(3, true);
    const auto drawn = [&](const PlotLine& wanted) {
        return std::any_of(f.traces.lines.begin(), f.traces.lines.end(), [&](const RecordingPainter::Line& line) {
            return line.line == wanted && line.colour == PlotColours::LINE;
        });
    };
    const int start = f.plot.TimeX(0) - f.plot.TracesRect().x;
    EXPECT_TRUE(drawn({start, low, x, low}));
    EXPECT_TRUE(drawn({start, low - 1, x, low - 1}));
    EXPECT_TRUE(drawn({x, high, x, low}));
    for (const auto& line : f.traces.lines) {
        EXPECT_GE(std::min(line.line.x0, line.line.x1), 0);
        EXPECT_LT(std::max(line.line.x0, line.line.x1), PLOT_WIDTH);
    }
}

TEST(SignalPlotCore, PauseShowsACopyWhileSamplingGoesOn)
{
    PlotFixture f;
    f.Add(0, MakeState(0x40, 0x01));
    f.Add(10'000, MakeState(0x40, 0x00));
    f.plot.SetPaused(true);
    EXPECT_FALSE(f.plot.TracesValid());
    f.Rebuild();
    const PlotDamage damage = f.Add(20'000, MakeState(0x40, 0x01));
    EXPECT_FALSE(damage.whole);
    EXPECT_TRUE(damage.rects.empty());
    EXPECT_TRUE(f.traces.fills.empty() && f.traces.lines.empty() && f.traces.scrolls.empty());
    EXPECT_EQ(f.plot.ViewEndMs(), 10'000);
    EXPECT_EQ(f.plot.Shown().Size(), 2u);
    EXPECT_EQ(f.history.Size(), 3u);
    f.plot.SetPaused(false);
    EXPECT_FALSE(f.plot.TracesValid());
    EXPECT_EQ(f.plot.ViewEndMs(), 20'000);
    EXPECT_EQ(&f.plot.Shown(), &f.history);
}

// Around the traces: line names (grey while the line is in analog use), the
// newest analog values, the scale and the seconds along the time axis.
TEST(SignalPlotCore, TextsAroundTheTraces)
{
    PlotFixture f;
    RecordingPainter window;
    f.plot.PaintAround(window);
    ASSERT_NE(window.TextStarting(NO_SAMPLES_TEXT), nullptr);
    EXPECT_EQ(window.TextStarting(NO_SAMPLES_TEXT)->align, TextAlign::CentreMiddle);

    f.Add(0, MakeState(0x40, 0x00));
    f.Add(12'000, MakeState(0x41, 0x00, 512));  // D3A1: PB5 carries ADC0
    window.Clear();
    f.plot.PaintAround(window);
    EXPECT_EQ(window.TextStarting(NO_SAMPLES_TEXT), nullptr);
    EXPECT_EQ(window.TextStarting("PB5")->colour, PlotColours::IN_ANALOG_USE);
    for (const char* line : {"PB4", "PB3", "PB0"}) EXPECT_EQ(window.TextStarting(line)->colour, PlotColours::LABEL) << line;
    ASSERT_NE(window.TextStarting("ADC0 512"), nullptr);
    EXPECT_EQ(window.TextStarting("ADC0 512")->colour, PlotColours::Analog(0));
    ASSERT_NE(window.TextStarting("ADC2 ---"), nullptr);
    ASSERT_NE(window.TextStarting("1023"), nullptr);
    // 30 s over 816 pixels: 5 s apart is the closest that keeps labels 70 pixels apart.
    for (const char* second : {"0 s", "5 s", "10 s"}) {
        ASSERT_NE(window.TextStarting(second), nullptr) << second;
        EXPECT_EQ(window.TextStarting(second)->box.x + 40, f.plot.TimeX(std::stoi(second) * 1000)) << second;
    }
    EXPECT_EQ(window.TextStarting("15 s"), nullptr);
}

TEST(SignalPlotCore, TextsOutsideTheExposedPartAreSkipped)
{
    PlotFixture f;
    f.Add(0, MakeState(0x41, 0x00, 512));
    RecordingPainter window(PlotRect{0, 0, 10, 20});  // the top left corner: PB5's label alone
    f.plot.PaintAround(window);
    ASSERT_EQ(window.texts.size(), 1u);
    EXPECT_EQ(window.texts[0].text, "PB5");
    EXPECT_EQ(window.fills.size(), 3u) << "the margins are filled all the same";
}

TEST(SignalPlotCore, LastValuesShowTheChannelsTheModeUses)
{
    StateReply state = MakeState(0x42, 0x00, 256);
    state.adc2 = 1023;
    state.adc3 = 65535;
    EXPECT_EQ(LastValueTexts(state), (std::array<std::string, 3>{"ADC0 256", "ADC2 1023", "ADC3 ---"}));
}
