// Time per feature transfer through Wine's HID stack on a virtual Pinvale in
// the Wine VM: a bare HidD_SetFeature / HidD_GetFeature loop written here, the
// library's raw calls and its commands, interleaved round by round; beside the
// bare hidraw ioctl that feature_ioctl_loop measured on the same device in the
// same VM run (its figures in /tmp/wine-e2e/ioctl.txt). Prints a table; exit
// status 1 when a transfer fails or the device is missing.
#include "GuestFiles.h"

#include "HidPlatform.h"
#include "ListedInterfaces.h"
#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"

#include <windows.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace pinvale;
using pinvale::wine_e2e::ListedInterfaces;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 5;
constexpr int TRANSFERS_PER_ROUND = 40;

// The path of the first interface with the Pinvale's IDs that answers a get:
// devices unplugged earlier in the VM run may still be listed.
std::string FindDevicePath()
{
    for (const hid::InterfaceInfo& info : ListedInterfaces()) {
        hid::Handle handle = hid::Open(info.path);
        if (handle == nullptr) continue;
        hid::Attributes ids;
        std::uint16_t length = 0;
        bool match = hid::GetAttributes(handle, ids) && ids.vendorId == PINVALE_VENDOR_ID &&
                     ids.productId == PINVALE_PRODUCT_ID && hid::GetFeatureReportLength(handle, length) &&
                     length >= MIN_REPORT_LENGTH;
        if (match) {
            std::vector<std::uint8_t> report(length);
            EncodeGetBuffer(report.data(), length);
            match = hid::GetFeature(handle, report.data(), length);
        }
        hid::Close(handle);
        if (match) return info.path;
    }
    return {};
}

struct Row {
    const char* name;
    std::function<bool()> transfer;
    std::vector<double> roundMeans{};  // µs per transfer
};

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

double MedianRatio(const Row& row, const Row& base)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < row.roundMeans.size(); ++i) ratios.push_back(row.roundMeans[i] / base.roundMeans[i]);
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Runs every row once per round; false on the first failed transfer.
bool Measure(std::vector<Row>& rows)
{
    for (int round = 0; round < ROUNDS; ++round) {
        for (Row& row : rows) {
            const auto start = Clock::now();
            for (int i = 0; i < TRANSFERS_PER_ROUND; ++i) {
                if (!row.transfer()) {
                    std::fprintf(stderr, "wine_e2e_bench: %s failed (error %lu)\n", row.name, GetLastError());
                    return false;
                }
            }
            const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
            row.roundMeans.push_back(spent.count() / TRANSFERS_PER_ROUND);
        }
    }
    return true;
}

// "set_us get_us" lines of the bare ioctl runs, averaged.
bool ReadIoctlFigures(double& setUs, double& getUs)
{
    std::ifstream file(wine_e2e::GuestPath("/tmp/wine-e2e/ioctl.txt"));
    double set = 0, get = 0, setSum = 0, getSum = 0;
    int runs = 0;
    while (file >> set >> get) {
        setSum += set;
        getSum += get;
        ++runs;
    }
    if (runs == 0) return false;
    setUs = setSum / runs;
    getUs = getSum / runs;
    return true;
}

void PrintRow(const char* name, double mean, double ioctlMean, const char* medianText)
{
    std::printf("| %-34s | %8.1f µs | %5.2f | %s |\n", name, mean, mean / ioctlMean, medianText);
}

void PrintTable(const std::vector<Row>& rows, double ioctlSet, double ioctlGet)
{
    std::printf("| call | mean per transfer | ratio to the bare ioctl | median round ratio to the bare HidD loop |\n");
    std::printf("|---|---:|---:|---:|\n");
    // Rows 0-2 are sets (bare first), 3-5 gets.
    for (int half = 0; half < 2; ++half) {
        const double ioctl = half == 0 ? ioctlSet : ioctlGet;
        PrintRow(half == 0 ? "bare ioctl HIDIOCSFEATURE (Linux)" : "bare ioctl HIDIOCGFEATURE (Linux)", ioctl,
                 ioctl, "");
        const Row& base = rows[static_cast<std::size_t>(half * 3)];
        for (int i = 0; i < 3; ++i) {
            const Row& row = rows[static_cast<std::size_t>(half * 3 + i)];
            char median[16];
            std::snprintf(median, sizeof median, "%.3f", MedianRatio(row, base));
            PrintRow(row.name, Mean(row.roundMeans), ioctl, median);
        }
    }
}

} // namespace

int main()
{
    const std::string path = FindDevicePath();
    CMorvikPinvale device;
    if (path.empty() || device.Initialize(ANY_DEVICE_ID) == 0) {
        std::fprintf(stderr, "wine_e2e_bench: no Pinvale device\n");
        return 1;
    }
    HANDLE bare = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (bare == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "wine_e2e_bench: cannot open %s\n", path.c_str());
        return 1;
    }
    const auto length = static_cast<std::size_t>(device.GetFeatureReportByteLength());
    std::vector<std::uint8_t> setReport(length), getReport(length);
    EncodeWrite(setReport.data(), length, 0x05, ALL_LINES);
    unsigned char ok = 0;
    std::vector<Row> rows{
        {"bare HidD_SetFeature", [&] { return HidD_SetFeature(bare, setReport.data(), static_cast<ULONG>(length)) != 0; }},
        {"WriteRAW", [&] { return device.WriteRAW(setReport.data()) != 0; }},
        {"Write(data, mask)", [&] { return device.Write(0x05, ALL_LINES) != 0; }},
        {"bare HidD_GetFeature", [&] {
             EncodeGetBuffer(getReport.data(), length);
             return HidD_GetFeature(bare, getReport.data(), static_cast<ULONG>(length)) != 0;
         }},
        {"ReadRAW", [&] {
             EncodeGetBuffer(getReport.data(), length);
             return device.ReadRAW(getReport.data()) != 0;
         }},
        {"Read(&success)", [&] { return device.Read(&ok), ok == 1; }},
    };
    const bool measured = Measure(rows);
    CloseHandle(bare);
    double ioctlSet = 0, ioctlGet = 0;
    if (!measured) return 1;
    if (!ReadIoctlFigures(ioctlSet, ioctlGet)) {
        std::fprintf(stderr, "wine_e2e_bench: no bare ioctl figures in /tmp/wine-e2e/ioctl.txt\n");
        return 1;
    }
    std::printf("%d rounds of %d transfers per call, interleaved, report length %zu\n", ROUNDS,
                TRANSFERS_PER_ROUND, length);
    PrintTable(rows, ioctlSet, ioctlGet);
    return 0;
}
