// Prints what the simulated library costs a program that runs it for long:
// the peak memory over many transfers, with and without a record, and the
// time to list and open among many devices. Each figure comes from a fresh
// child process, so that one run's peak does not hide the next one's.
//
//   simulated_bus_bench            all figures
#include "SimulatedBus.h"

#include "pinvale.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using pinvale::sim::SimulatedBus;

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Runs the scenario in a child process, which prints its own line.
void InChild(const std::function<void()>& scenario)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        scenario();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a benchmark run failed\n");
        std::exit(1);
    }
}

// `count` raw transfers (sets and gets by turns) on one device of that report length.
void Transfers(long count, int reportLength, std::size_t recordLimit)
{
    SimulatedBus& bus = SimulatedBus::Instance();
    pinvale::sim::DeviceConfig config;
    config.reportLength = static_cast<std::uint16_t>(reportLength);
    bus.Attach(config);
    if (recordLimit > 0) bus.StartRecording(recordLimit);
    pinvale_device* device = nullptr;
    if (pinvale_open(PINVALE_ANY_ID, &device) != PINVALE_SUCCESS) _exit(1);
    std::vector<unsigned char> report(static_cast<std::size_t>(reportLength));
    for (long i = 0; i < count; ++i) {
        const int result = i % 2 == 0 ? pinvale_set_report(device, report.data(), reportLength)
                                      : pinvale_get_report(device, report.data(), reportLength);
        if (result != PINVALE_SUCCESS) _exit(1);
    }
    pinvale_close(device);
    const std::string record = recordLimit > 0 ? "latest " + std::to_string(recordLimit) : "off";
    std::printf("%10ld  %6d  %-12s  %8zu  %8.1f MB\n", count, reportLength, record.c_str(), bus.Transfers().size(),
                PeakMegabytes());
}

// Lists `count` devices (each opened and asked its ID and version), then
// opens the last one by its path.
void ManyDevices(std::size_t count)
{
    SimulatedBus& bus = SimulatedBus::Instance();
    for (std::size_t i = 0; i < count; ++i) bus.Attach({});
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    pinvale_device_info* list = nullptr;
    if (pinvale_list_devices(&list) != static_cast<int>(count)) _exit(1);
    pinvale_free_device_list(list);
    const auto listed = Clock::now();
    pinvale_device* device = nullptr;
    const std::string last = "sim:" + std::to_string(count - 1);
    if (pinvale_open_path(last.c_str(), &device) != PINVALE_SUCCESS) _exit(1);
    pinvale_close(device);
    const auto opened = Clock::now();
    const std::chrono::duration<double> listTime = listed - start;
    const std::chrono::duration<double, std::micro> openTime = opened - listed;
    std::printf("%8zu  %8.3f s  %8.2f us  %10.0f us\n", count, listTime.count(),
                listTime.count() * 1e6 / static_cast<double>(count), openTime.count());
}

} // namespace

int main()
{
    std::printf("Peak memory (max RSS) of a program over the simulated library\n");
    std::printf("%10s  %6s  %-12s  %8s  %11s\n", "transfers", "length", "record", "recorded", "peak");
    for (const int length : {9, 4096}) {
        for (const long count : {0L, 100000L, 1000000L}) InChild([=] { Transfers(count, length, 0); });
    }
    for (const int length : {9, 4096}) {
        for (const long count : {100000L, 1000000L}) InChild([=] { Transfers(count, length, 1024); });
    }

    std::printf("\nListing many devices, then opening the last by its path\n");
    std::printf("%8s  %10s  %11s  %13s\n", "devices", "list", "per device", "open by path");
    for (const std::size_t count : {std::size_t{10000}, std::size_t{20000}}) InChild([=] { ManyDevices(count); });
    return 0;
}
