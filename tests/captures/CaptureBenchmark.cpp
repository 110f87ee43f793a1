// Prints what each capture format costs per sample and how large ten minutes
// of polling make it: 12000 reads 50 ms apart (D1A3, the three analog inputs
// in use, every read changing a line and every analog value), written into
// memory so that the figure is the writer's, not the disk's.
//
//   bench_captures
#include "StateCapture.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

using pinvale::captures::CaptureFormat;

constexpr int READS = 12000;
constexpr int PERIOD_MS = 50;

void Measure(const char* name, CaptureFormat format)
{
    std::ostringstream out(std::ios::binary);
    const auto started = std::chrono::steady_clock::now();
    const auto capture = pinvale::captures::MakeStateCapture(format, out);
    for (int i = 0; i < READS; ++i) {
        const pinvale::StateReply state{static_cast<std::uint8_t>(pinvale::ReadMode::D1A3),
                                        static_cast<std::uint8_t>(i & 0x0F), static_cast<std::uint16_t>(i % 1024),
                                        static_cast<std::uint16_t>((i * 7) % 1024), static_cast<std::uint16_t>(1023 - i % 1024)};
        capture->Add(std::chrono::milliseconds(i * PERIOD_MS), state);
    }
    capture->Finish(std::chrono::milliseconds(READS * PERIOD_MS));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%-4s %8.2f us per sample  %10zu bytes for 10 min\n", name, seconds * 1e6 / READS, out.str().size());
}

} // namespace

int main()
{
    Measure("csv", CaptureFormat::Csv);
    Measure("vcd", CaptureFormat::Vcd);
    Measure("sr", CaptureFormat::Sr);
    return 0;
}
