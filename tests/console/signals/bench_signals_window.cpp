// Benchmark, not a test: what one new sample costs on the UI thread with the
// signals window open at its longest span and its ring full, and the memory
// the ring takes. Prints its figures; run it by hand:
//   QT_QPA_PLATFORM=offscreen build/debug/tests/console/signals/bench_signals_window
#include "SignalHistory.h"
#include "SignalPlot.h"
#include "SignalsWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace pinvale::console;

namespace {

// Resident memory of this process in kB, from /proc (0 where there is none).
long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// The hardest case for drawing: every line changes and the analog values
// jump at every sample, with two channels in use.
pinvale::StateReply NoisySample(std::mt19937& random)
{
    pinvale::StateReply state;
    state.modeCode = pinvale::CMD_MODE_D2A2;
    state.lineBits = static_cast<std::uint8_t>(random() & pinvale::ALL_LINES);
    state.adc0 = static_cast<std::uint16_t>(random() % 1024);
    state.adc2 = static_cast<std::uint16_t>(random() % 1024);
    return state;
}

// CPU time of this thread in microseconds: what the UI thread spends itself,
// without the time that other processes of a busy machine take from it.
double ThreadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

void Print(const char* what, const std::vector<double>& us)
{
    if (us.empty()) return;
    double sum = 0;
    for (double value : us) sum += value;
    std::printf("  %-18s %5zu: mean %6.0f  median %6.0f  99th percentile %6.0f  max %6.0f\n", what, us.size(),
                sum / static_cast<double>(us.size()), Percentile(us, 0.5), Percentile(us, 0.99),
                *std::max_element(us.begin(), us.end()));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    std::mt19937 random(15);
    const long residentAtStart = ResidentKb();

    CSignalsWnd window;
    window.resize(1280, 720);
    window.SetSpanMs(MAX_SPAN_MS);
    window.SetPolling(true);
    window.show();
    QApplication::processEvents();
    const long residentWithWindow = ResidentKb();

    std::int64_t now = 0;
    for (std::size_t i = 0; i < SIGNAL_HISTORY_CAPACITY; ++i, now += POLLING_PERIOD_MS) {
        window.AddSample(now, NoisySample(random));
    }
    QApplication::processEvents();
    const long residentFull = ResidentKb();

    // One new sample as a polling tick hands it over, then the redraw that the
    // event loop runs for it. A sample that starts a new pixel column moves
    // the whole picture; the others redraw one column.
    constexpr int rounds = 1200;
    std::vector<double> allUs, sameColumnUs, newColumnUs, cpuUs;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i, now += POLLING_PERIOD_MS) {
        const std::int64_t middle = now - MAX_SPAN_MS / 2;
        const int before = window.Plot()->TimeX(middle);
        const double cpuStart = ThreadCpuUs();
        timer.start();
        window.AddSample(now, NoisySample(random));
        QApplication::processEvents();
        const double us = static_cast<double>(timer.nsecsElapsed()) / 1000.0;
        cpuUs.push_back(ThreadCpuUs() - cpuStart);
        allUs.push_back(us);
        const bool moved = window.Plot()->TimeX(middle) != before;
        (moved ? newColumnUs : sameColumnUs).push_back(us);
    }
    const long residentAfterMore = ResidentKb();

    std::printf("signals window, plot %dx%d, span %lld s, ring %zu of %zu samples\n", window.Plot()->width(),
                window.Plot()->height(), static_cast<long long>(window.SpanMs() / 1000), window.History().Size(),
                window.History().Capacity());
    std::printf("one new sample on the UI thread (add + redraw), in microseconds:\n");
    Print("thread CPU", cpuUs);
    Print("wall, all", allUs);
    Print("wall, same column", sameColumnUs);
    Print("wall, new column", newColumnUs);
    std::printf("ring: %zu bytes (%zu samples x %zu bytes)\n", window.History().Capacity() * sizeof(SignalSample),
                window.History().Capacity(), sizeof(SignalSample));
    std::printf("resident memory: %ld kB at start, %ld kB with the window, %ld kB with the ring full, "
                "%ld kB after %d more samples\n",
                residentAtStart, residentWithWindow, residentFull, residentAfterMore, rounds);
    return 0;
}
