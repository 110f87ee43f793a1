// Benchmark, not a test: what one Auto Polling tick of the Qt dialog costs on
// the UI thread against the simulated device (the state read, the texts and
// boxes, the event loop's repaint), without and with the signals window open.
// Prints its figures; run it by hand:
//   QT_QPA_PLATFORM=offscreen build/release/tests/console/qt/bench_console_tick
#include "Resource.h"
#include "SimulatedBus.h"
#include "TestMorvikPinvaleDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimerEvent>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// CPU time of this thread in microseconds: what the UI thread spends itself,
// without the time that other processes of a busy machine take from it.
double ThreadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

void Print(const char* what, std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double value : us) sum += value;
    const auto at = [&](double fraction) { return us[static_cast<std::size_t>(fraction * static_cast<double>(us.size() - 1))]; };
    std::printf("  %-24s %5zu ticks: mean %6.0f  median %6.0f  99th percentile %6.0f\n", what, us.size(),
                sum / static_cast<double>(us.size()), at(0.5), at(0.99));
}

// Delivers `rounds` ticks of the polling timer as the event loop would, each
// followed by the repaint it causes, and returns each tick's thread CPU time.
std::vector<double> Ticks(CTestMorvikPinvaleDlg& dialog, pinvale::sim::SimulatedDevice& device, int rounds)
{
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        // Levels and values that change at every tick, so every box and text is redrawn.
        device.Firmware().SetExternalLevels(static_cast<std::uint8_t>(i & 0x0F));
        device.Firmware().SetAnalog(0, static_cast<std::uint16_t>(i % 1024));
        const double start = ThreadCpuUs();
        QTimerEvent tick(dialog.PollingTimerId());
        QApplication::sendEvent(&dialog, &tick);
        QApplication::processEvents();
        us.push_back(ThreadCpuUs() - start);
    }
    return us;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    pinvale::sim::SimulatedDevice& device = pinvale::sim::SimulatedBus::Instance().Attach();
    device.Firmware().SetDirections(0x00);
    CTestMorvikPinvaleDlg dialog;
    dialog.show();
    QApplication::processEvents();
    qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDC_INITIALIZE))->click();
    qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDC_MODE_D2A2))->click();
    qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDC_SET_READ_MODE))->click();
    qobject_cast<QAbstractButton*>(dialog.GetDlgItem(IDC_AUTO_POLLING))->click();
    if (!dialog.IsPolling()) {
        std::fprintf(stderr, "bench_console_tick: Auto Polling did not start\n");
        return 1;
    }
    constexpr int rounds = 1000;
    Ticks(dialog, device, 50);  // warm-up: fonts, caches
    const std::vector<double> alone = Ticks(dialog, device, rounds);
    dialog.OnSysCommand(IDM_SIGNALS);
    QApplication::processEvents();
    Ticks(dialog, device, 50);
    const std::vector<double> withSignals = Ticks(dialog, device, rounds);

    std::printf("one Auto Polling tick of the Qt dialog on the UI thread (read, show, repaint), thread CPU in microseconds:\n");
    Print("dialog alone", alone);
    Print("signals window open", withSignals);
    return 0;
}
