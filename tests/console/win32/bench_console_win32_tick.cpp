// Not a test: prints what one Auto Polling tick of the Win32 view costs its
// user-interface thread, in CPU time, on the simulated device with all three
// analog inputs in use (the most texts to write per tick), first the dialog
// alone, then with the signals window open drawing every sample. The same span
// with polling off is printed beside it as the floor.
#include "ConsoleWin32Driver.h"
#include "Polling.h"
#include "Resource.h"
#include "SignalsWindow.h"

#include "SimulatedBus.h"

#include <cstdio>

namespace {

constexpr DWORD SPAN_MS = 10000;

// User plus kernel time of a thread, in milliseconds.
double CpuMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1;
    auto ms = [](FILETIME t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

struct Span {
    double cpuMs;
    long ticks;
};

Span Measure(HANDLE thread)
{
    const double cpu0 = CpuMs(thread);
    const long ticks0 = console_test::ConsoleDriver::Ticks();
    Sleep(SPAN_MS);
    return {CpuMs(thread) - cpu0, console_test::ConsoleDriver::Ticks() - ticks0};
}

} // namespace

int main()
{
    auto& device = pinvale::sim::SimulatedBus::Instance().Attach();
    device.Firmware().SetAnalog(0, 512);
    device.Firmware().SetAnalog(1, 1023);
    device.Firmware().SetAnalog(2, 42);

    console_test::ConsoleDriver console;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, console.ThreadId());
    if (thread == nullptr) return std::fprintf(stderr, "cannot open the dialog's thread\n"), 1;
    console.Click(IDC_INITIALIZE);
    console.Click(IDC_MODE_D1A3);
    console.Click(IDC_SET_READ_MODE);

    const Span idle = Measure(thread);
    console.Click(IDC_AUTO_POLLING);
    const Span polling = Measure(thread);
    PostMessageW(console.Dialog(), WM_SYSCOMMAND, IDM_SIGNALS, 0);
    if (!console_test::WaitFor([] { return FindWindowW(pinvale::console::win32::SIGNALS_WINDOW_CLASS, nullptr) != nullptr; }))
        return std::fprintf(stderr, "the signals window did not open\n"), 1;
    const Span withSignals = Measure(thread);
    console.Click(IDC_AUTO_POLLING);
    CloseHandle(thread);

    std::printf("Win32 view, Auto Polling on the simulated device, %lu ms per span\n",
                static_cast<unsigned long>(SPAN_MS));
    std::printf("  polling off: %.0f ms UI-thread CPU\n", idle.cpuMs);
    std::printf("  polling on:  %.0f ms UI-thread CPU over %ld ticks (%.1f ticks/s)\n", polling.cpuMs, polling.ticks,
                polling.ticks * 1000.0 / SPAN_MS);
    const auto perTick = [&](const char* what, const Span& span) {
        if (span.ticks <= 0) return;
        std::printf("  %s %.3f ms UI-thread CPU per tick over %ld ticks (%.3f ms above the idle floor), of a %d ms period\n",
                    what, span.cpuMs / span.ticks, span.ticks, (span.cpuMs - idle.cpuMs) / span.ticks,
                    pinvale::console::POLLING_PERIOD_MS);
    };
    perTick("dialog alone:       ", polling);
    perTick("signals window open:", withSignals);
    return 0;
}
