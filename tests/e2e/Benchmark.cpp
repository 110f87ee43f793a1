// Speed of the library with its hidraw backend through the VM's real USB stack,
// against a bare HIDIOCSFEATURE/HIDIOCGFEATURE loop and Debian's hidapi
// (hidraw flavour) on the same virtual device. Transfer runs are interleaved
// round by round so that drift in the emulator cancels out. Prints a table.
// Runs inside the VM that run-vm.sh boots (--bench).
#include "RemoteUsbDevice.h"
#include "VirtualUsbDevice.h"

#include "MorvikPinvale.h"
#include "pinvale.h"
#include "PinvaleProtocol.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <linux/hidraw.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Heap allocation counter: this executable's malloc family takes precedence
// over libc's for the library too, and forwards to glibc's allocator.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}
namespace {
std::atomic<long> g_allocations{0};
}
extern "C" {
void* malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}

using namespace pinvale;
using namespace pinvale::e2e;
using Clock = std::chrono::steady_clock;

namespace {

// Each row runs a loop of TRANSFERS_PER_ROUND transfers per round, as a
// program that reads or writes in a loop does.
constexpr int ROUNDS = 30;
constexpr int TRANSFERS_PER_ROUND = 300;
constexpr int WARM_UP_CALLS = 20;
constexpr int OPEN_ROUNDS = 8;
constexpr int EMPTY_SEARCHES = 2000;
constexpr int EMPTY_SEARCH_ROUNDS = 20;
constexpr std::size_t REPORT_LENGTH = 9;

double Microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

struct Row {
    std::string name;
    std::function<bool()> call;
    double totalMicroseconds = 0;
    long calls = 0;
    long failures = 0;
    std::vector<double> roundMicroseconds{};  // time of each round
    std::vector<double> callMicroseconds{};   // time of each call
    double PerCall() const { return calls > 0 ? totalMicroseconds / static_cast<double>(calls) : 0; }
};

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Median over the rounds of row / reference, each round against its own
// reference run: drift between rounds cancels.
double MedianRoundRatio(const Row& row, const Row& reference)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < row.roundMicroseconds.size() && i < reference.roundMicroseconds.size(); ++i)
        ratios.push_back(row.roundMicroseconds[i] / reference.roundMicroseconds[i]);
    return Median(std::move(ratios));
}

// The typical call against the reference's typical call. Under emulation the
// time of one transfer spreads widely (a fifth take 30 to 250 us more than
// the typical one, whatever the caller), and where the slow ones land moves
// the means by a few percent from run to run; the medians move less.
double MedianCallRatio(const Row& row, const Row& reference)
{
    const double referenceMedian = Median(reference.callMicroseconds);
    return referenceMedian > 0 ? Median(row.callMicroseconds) / referenceMedian : 0;
}

// Runs every row `perRound` times per round, all rows in each round, for
// `rounds` rounds; the rows' order rotates from round to round.
void Interleave(std::vector<Row>& rows, int rounds, int perRound, const std::function<void()>& between = {})
{
    const auto callsPerRow = static_cast<std::size_t>(rounds * perRound);
    for (Row& row : rows) row.callMicroseconds.reserve(row.callMicroseconds.size() + callsPerRow);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < rows.size(); ++k) {
            Row& row = rows[(k + static_cast<std::size_t>(round)) % rows.size()];
            double roundTime = 0;
            for (int i = 0; i < perRound; ++i) {
                const auto start = Clock::now();
                const bool ok = row.call();
                const double callTime = Microseconds(Clock::now() - start);
                roundTime += callTime;
                row.callMicroseconds.push_back(callTime);
                ++row.calls;
                if (!ok) ++row.failures;
                if (between) between();
            }
            row.totalMicroseconds += roundTime;
            row.roundMicroseconds.push_back(roundTime);
        }
    }
}

// The columns that PrintRows fills; `extra` names one more at the end.
void PrintHeader(const char* extra = nullptr)
{
    std::printf("| %-52s | %13s | %6s | %6s | %6s | calls%s%s\n|---|---:|---:|---:|---:|---:|%s\n", "call", "mean",
                "ratio", "round median", "call median", extra ? " | " : "", extra ? extra : "", extra ? "---:|" : "");
}

void PrintRows(const std::vector<Row>& rows, const char* unit, double divisor, const Row* reference)
{
    for (const Row& row : rows) {
        std::printf("| %-52s | %10.2f %s |", row.name.c_str(), row.PerCall() / divisor, unit);
        if (reference != nullptr && reference->PerCall() > 0)
            std::printf(" %6.3f | %6.3f | %6.3f |", row.PerCall() / reference->PerCall(),
                        MedianRoundRatio(row, *reference), MedianCallRatio(row, *reference));
        else
            std::printf("        |        |        |");
        std::printf(" %ld%s\n", row.calls, row.failures > 0 ? " (with failures!)" : "");
    }
}

std::vector<std::unique_ptr<VirtualUsbDevice>> PlugOthers(int firstPort, int count)
{
    std::vector<std::unique_ptr<VirtualUsbDevice>> devices;
    for (int port = firstPort; port < firstPort + count; ++port) {
        devices.push_back(std::make_unique<VirtualUsbDevice>(
            DeviceOptions{.port = port, .vendorId = "1209", .productId = std::to_string(1000 + port)}));
    }
    return devices;
}

bool TransferBenchmark(const std::string& node)
{
    CMorvikPinvale library;
    if (library.Initialize(ANY_DEVICE_ID) == 0) return false;
    const int bare = open(node.c_str(), O_RDWR | O_CLOEXEC);
    hid_device* hidapi = hid_open_path(node.c_str());
    if (bare < 0 || hidapi == nullptr) return false;

    std::array<unsigned char, REPORT_LENGTH> report{};
    report[COMMAND_OFFSET] = CMD_WRITE_DATA;
    std::vector<Row> rows;
    rows.push_back({"bare ioctl HIDIOCSFEATURE(9)", [&] { return ioctl(bare, HIDIOCSFEATURE(REPORT_LENGTH), report.data()) == 9; }});
    rows.push_back({"bare ioctl HIDIOCGFEATURE(9)", [&] { report[0] = 0; return ioctl(bare, HIDIOCGFEATURE(REPORT_LENGTH), report.data()) == 9; }});
    rows.push_back({"CMorvikPinvale::Write(data, mask)", [&] { return library.Write(0x05, 0x0F) != 0; }});
    rows.push_back({"CMorvikPinvale::Read(&success)", [&] { unsigned char ok = 0; library.Read(&ok); return ok != 0; }});
    rows.push_back({"CMorvikPinvale::WriteRAW", [&] { report[0] = 0; report[COMMAND_OFFSET] = CMD_WRITE_DATA; return library.WriteRAW(report.data()) != 0; }});
    rows.push_back({"CMorvikPinvale::ReadRAW", [&] { report[0] = 0; return library.ReadRAW(report.data()) != 0; }});
    rows.push_back({"hidapi hid_send_feature_report", [&] { report[0] = 0; report[COMMAND_OFFSET] = CMD_WRITE_DATA; return hid_send_feature_report(hidapi, report.data(), REPORT_LENGTH) == 9; }});
    rows.push_back({"hidapi hid_get_feature_report", [&] { report[0] = 0; return hid_get_feature_report(hidapi, report.data(), REPORT_LENGTH) == 9; }});
    // Untimed first calls, so that no row pays for what a first call sets up.
    for (Row& row : rows) {
        for (int i = 0; i < WARM_UP_CALLS; ++i) row.call();
    }
    Interleave(rows, ROUNDS, TRANSFERS_PER_ROUND);

    std::printf("\n### Time per feature transfer (%d rounds x %d, interleaved)\n\n", ROUNDS, TRANSFERS_PER_ROUND);
    std::printf("Ratios: set calls against the bare SET ioctl, get calls against the bare GET ioctl;\n"
                "of the means, the median of the per-round ratios, and of the median single calls.\n\n");
    PrintHeader();
    const std::vector<Row> sets{rows[0], rows[2], rows[4], rows[6]};
    const std::vector<Row> gets{rows[1], rows[3], rows[5], rows[7]};
    PrintRows(sets, "us", 1.0, &rows[0]);
    PrintRows(gets, "us", 1.0, &rows[1]);

    // Heap allocations per call, counted over a separate run.
    auto count = [&](const std::function<bool()>& call) {
        const long before = g_allocations.load();
        for (int i = 0; i < 1000; ++i) call();
        return static_cast<double>(g_allocations.load() - before) / 1000.0;
    };
    std::printf("\n### Heap allocations per call (1000 calls each)\n\n| call | allocations |\n|---|---:|\n");
    const double writeRawAllocations = count(rows[4].call);
    const double readRawAllocations = count(rows[5].call);
    std::printf("| WriteRAW | %.3f |\n", writeRawAllocations);
    std::printf("| ReadRAW | %.3f |\n", readRawAllocations);
    const double writeAllocations = count(rows[2].call);
    const double readAllocations = count(rows[3].call);
    std::printf("| Write(data, mask) | %.3f |\n", writeAllocations);
    std::printf("| Read(&success) | %.3f |\n", readAllocations);
    std::printf("| hid_send_feature_report | %.3f |\n", count(rows[6].call));
    std::printf("| hid_get_feature_report | %.3f |\n", count(rows[7].call));

    hid_close(hidapi);
    close(bare);
    for (const Row& row : rows) {
        if (row.failures > 0) std::fprintf(stderr, "bench: %s failed %ld times\n", row.name.c_str(), row.failures);
    }
    // The raw calls allocate nothing, nor do Write and Read on a report of
    // up to 64 bytes (their buffer is on the stack).
    if (writeRawAllocations != 0 || readRawAllocations != 0 || writeAllocations != 0 || readAllocations != 0) {
        std::fprintf(stderr, "bench: WriteRAW/ReadRAW/Write/Read allocated on the heap\n");
        return false;
    }
    return std::none_of(rows.begin(), rows.end(), [](const Row& row) { return row.failures > 0; });
}

// The least a sysfs-based search can do: list /sys/class/hidraw and read each
// node's uevent (where the vendor and product IDs are).
int BareSysfsScan()
{
    int nodes = 0;
    if (DIR* directory = opendir("/sys/class/hidraw")) {
        while (const dirent* entry = readdir(directory)) {
            if (std::strncmp(entry->d_name, "hidraw", 6) != 0) continue;
            const std::string path = std::string("/sys/class/hidraw/") + entry->d_name + "/device/uevent";
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char text[1024];
            if (read(fd, text, sizeof text) > 0) ++nodes;
            close(fd);
        }
        closedir(directory);
    }
    return nodes;
}

// What a timed open leaves open, closed again after each round so that the
// next open is again a first open.
struct OpenedByRound {
    CMorvikPinvale library;
    int bare = -1;
    pinvale_device* handle = nullptr;
    hid_device* hidapi = nullptr;

    void CloseAll()
    {
        if (bare >= 0) close(bare);
        bare = -1;
        library.Uninitialize();
        pinvale_close(handle);
        handle = nullptr;
        if (hidapi != nullptr) hid_close(hidapi);
        hidapi = nullptr;
        usleep(20000);  // let the interrupt endpoint's unlink settle
    }
};

void OpenBenchmark(const std::string& node, int devices)
{
    OpenedByRound opened;
    CMorvikPinvale& library = opened.library;
    int& bare = opened.bare;
    pinvale_device*& handle = opened.handle;
    hid_device*& hidapi = opened.hidapi;
    std::vector<Row> rows;
    rows.push_back({"one bare open() of the node", [&] { bare = open(node.c_str(), O_RDWR | O_CLOEXEC); return bare >= 0; }});
    rows.push_back({"Initialize(ANY_DEVICE_ID)", [&] { return library.Initialize(ANY_DEVICE_ID) != 0; }});
    rows.push_back({"pinvale_open(PINVALE_ANY_ID)", [&] { return pinvale_open(PINVALE_ANY_ID, &handle) == 0; }});
    rows.push_back({"pinvale_open_path(node)", [&] { return pinvale_open_path(node.c_str(), &handle) == 0; }});
    // The list opens the device too, reads its ID and version, and closes it.
    rows.push_back({"pinvale_list_devices + pinvale_free_device_list", [&] {
        pinvale_device_info* list = nullptr;
        const int count = pinvale_list_devices(&list);
        pinvale_free_device_list(list);
        return count == 1;
    }});
    rows.push_back({"bare sysfs scan (readdir + every uevent), no open", [&] { return BareSysfsScan() == devices; }});
    rows.push_back({"hid_enumerate(16c0,05df) + hid_open_path", [&] {
        hid_device_info* list = hid_enumerate(PINVALE_VENDOR_ID, PINVALE_PRODUCT_ID);
        if (list != nullptr) hidapi = hid_open_path(list->path);
        hid_free_enumeration(list);
        return hidapi != nullptr;
    }});
    Interleave(rows, OPEN_ROUNDS, 1, [&] { opened.CloseAll(); });
    std::printf("\n### Opening, %d HID device%s attached (%d rounds, interleaved)\n\n", devices,
                devices == 1 ? "" : "s", OPEN_ROUNDS);
    PrintHeader();
    PrintRows(rows, "ms", 1000.0, &rows[0]);
}

// Same-ID devices of another maker sit beside the Pinvales, enumerated
// before them: a search that compares the sysfs strings first opens only the
// Pinvales, so a list costs about one first open per Pinvale, and opening the
// k-th Pinvale by ID about k.
constexpr int SAME_ID_OTHERS = 7;
constexpr int PINVALES = 3;

void SameIdNeighboursBenchmark()
{
    std::vector<std::unique_ptr<VirtualUsbDevice>> devices;
    for (int port = 0; port < SAME_ID_OTHERS; ++port)
        devices.push_back(std::make_unique<VirtualUsbDevice>(
            DeviceOptions{.port = port, .manufacturer = "maker@other.example", .product = "Blinker"}));
    for (int k = 1; k <= PINVALES; ++k)
        devices.push_back(std::make_unique<VirtualUsbDevice>(DeviceOptions{.port = SAME_ID_OTHERS + k - 1, .id = k}));
    if (!std::all_of(devices.begin(), devices.end(), [](const auto& device) { return device->Ready(); })) {
        std::fprintf(stderr, "bench: the same-ID devices did not all appear\n");
        return;
    }
    const std::string& firstPinvale = devices[SAME_ID_OTHERS]->HidrawNode();
    OpenedByRound opened;
    CMorvikPinvale& library = opened.library;
    int& bare = opened.bare;
    pinvale_device*& handle = opened.handle;
    std::vector<Row> rows;
    rows.push_back({"one bare open() of a Pinvale node", [&] { bare = open(firstPinvale.c_str(), O_RDWR | O_CLOEXEC); return bare >= 0; }});
    rows.push_back({"pinvale_list_devices + pinvale_free_device_list", [&] {
        pinvale_device_info* list = nullptr;
        const int count = pinvale_list_devices(&list);
        pinvale_free_device_list(list);
        return count == PINVALES;
    }});
    for (int k = 1; k <= PINVALES; ++k)
        rows.push_back({"pinvale_open(" + std::to_string(k) + "), the Pinvale number " + std::to_string(k),
                        [&handle, k] { return pinvale_open(k, &handle) == 0; }});
    rows.push_back({"Initialize(" + std::to_string(PINVALES) + ")", [&] { return library.Initialize(PINVALES) != 0; }});
    Interleave(rows, OPEN_ROUNDS, 1, [&] { opened.CloseAll(); });
    std::printf("\n### Searching among %d same-ID devices of another maker and %d Pinvales (%d rounds, interleaved)\n\n",
                SAME_ID_OTHERS, PINVALES, OPEN_ROUNDS);
    std::printf("Ratio: against one bare open; per open: against as many bare opens as Pinvales it must open.\n\n");
    PrintHeader("per open");
    const double bareOpen = rows[0].PerCall();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PrintRows({rows[i]}, "ms", 1000.0, &rows[0]);
        // The list opens every Pinvale; opening by ID k opens the first k.
        const int opensNeeded = i == 0 ? 1 : i == 1 ? PINVALES : i < rows.size() - 1 ? static_cast<int>(i) - 1 : PINVALES;
        std::printf("|   (%d open%s needed) | | | | | | %.3f |\n", opensNeeded, opensNeeded == 1 ? "" : "s",
                    bareOpen > 0 ? rows[i].PerCall() / (bareOpen * opensNeeded) : 0.0);
    }
}

// Searches and bare scans alternate in rounds, as the other tables do, so
// that the emulator's drift falls on both alike.
void EmptySearchBenchmark(int devices)
{
    CMorvikPinvale library;
    std::vector<Row> rows;
    rows.push_back({"bare sysfs scan (readdir + every uevent), no open", [&] { return BareSysfsScan() == devices; }});
    rows.push_back({"Initialize(ANY_DEVICE_ID), finding nothing", [&] { return library.Initialize(ANY_DEVICE_ID) == 0; }});
    Interleave(rows, EMPTY_SEARCH_ROUNDS, EMPTY_SEARCHES / EMPTY_SEARCH_ROUNDS);
    std::printf("\n### Search with no Pinvale attached, %d other HID devices (%d rounds, interleaved)\n\n", devices,
                EMPTY_SEARCH_ROUNDS);
    PrintHeader();
    PrintRows(rows, "us", 1.0, &rows[0]);
    std::printf("Search against the floor: %.3f\n", rows[0].PerCall() > 0 ? rows[1].PerCall() / rows[0].PerCall() : 0.0);
}

// The same transfers to a device attached over TCP on the loopback
// (pinvale-usbip's server, Debian's usbip) beside one plugged through a
// socketpair: what a remote bench costs per exchange. Ratios against the
// socketpair device's row of the same kind.
constexpr int REMOTE_ROUNDS = 20;
constexpr int REMOTE_TRANSFERS_PER_ROUND = 50;

bool RemoteTransferBenchmark()
{
    VirtualUsbDevice local(DeviceOptions{.port = 5});
    RemoteUsbDevice remote(DeviceOptions{.port = 6});
    if (!local.Ready() || !remote.Ready()) {
        std::fprintf(stderr, "bench: no hidraw node for the device %s (usbip attach: %s)\n",
                     local.Ready() ? "over TCP" : "on a socketpair", remote.AttachOutput().c_str());
        return false;
    }
    struct Path {
        const char* name;
        int bare;
        pinvale_device* device = nullptr;
    };
    Path paths[] = {{"socketpair", open(local.HidrawNode().c_str(), O_RDWR | O_CLOEXEC)},
                    {"TCP loopback", open(remote.HidrawNode().c_str(), O_RDWR | O_CLOEXEC)}};
    bool opened = true;
    for (Path& path : paths) {
        const std::string& node = &path == &paths[0] ? local.HidrawNode() : remote.HidrawNode();
        const int code = pinvale_open_path(node.c_str(), &path.device);
        if (path.bare < 0 || code != 0) {
            std::fprintf(stderr, "bench: %s: open %s, pinvale_open_path %s (%s)\n", node.c_str(),
                         path.bare < 0 ? "failed" : "ok", pinvale_error_name(code), pinvale_last_error(nullptr));
            opened = false;
        }
    }

    std::array<unsigned char, REPORT_LENGTH> report{};
    std::vector<Row> sets, gets, values;
    for (Path& path : paths) {
        const std::string name = path.name;
        sets.push_back({name + ": bare ioctl HIDIOCSFEATURE(9)", [&report, &path] {
            report = {0, CMD_WRITE_DATA};
            return ioctl(path.bare, HIDIOCSFEATURE(REPORT_LENGTH), report.data()) == 9;
        }});
        sets.push_back({name + ": pinvale_set_report", [&report, &path] {
            report = {0, CMD_WRITE_DATA};
            return pinvale_set_report(path.device, report.data(), REPORT_LENGTH) == 0;
        }});
        gets.push_back({name + ": bare ioctl HIDIOCGFEATURE(9)", [&report, &path] {
            report[0] = 0;
            return ioctl(path.bare, HIDIOCGFEATURE(REPORT_LENGTH), report.data()) == 9;
        }});
        gets.push_back({name + ": pinvale_get_report", [&report, &path] {
            report[0] = 0;
            return pinvale_get_report(path.device, report.data(), REPORT_LENGTH) == 0;
        }});
        values.push_back({name + ": pinvale_read_id (set + get)", [&path] {
            return pinvale_read_id(path.device) >= 0;
        }});
    }
    if (opened) {
        Interleave(sets, REMOTE_ROUNDS, REMOTE_TRANSFERS_PER_ROUND);
        Interleave(gets, REMOTE_ROUNDS, REMOTE_TRANSFERS_PER_ROUND);
        Interleave(values, REMOTE_ROUNDS, REMOTE_TRANSFERS_PER_ROUND);
        std::printf("\n### Time per feature transfer over TCP (usbip on the loopback) beside the socketpair "
                    "(%d rounds x %d, interleaved)\n\n", REMOTE_ROUNDS, REMOTE_TRANSFERS_PER_ROUND);
        std::printf("Ratios against the socketpair device's row of the same kind.\n\n");
        PrintHeader();
        PrintRows({sets[0], sets[2]}, "us", 1.0, &sets[0]);
        PrintRows({sets[1], sets[3]}, "us", 1.0, &sets[1]);
        PrintRows({gets[0], gets[2]}, "us", 1.0, &gets[0]);
        PrintRows({gets[1], gets[3]}, "us", 1.0, &gets[1]);
        PrintRows(values, "us", 1.0, &values[0]);
    }
    for (Path& path : paths) {
        pinvale_close(path.device);
        if (path.bare >= 0) close(path.bare);
    }
    bool failed = !opened;
    for (const std::vector<Row>* rows : {&sets, &gets, &values}) {
        for (const Row& row : *rows) {
            if (row.failures > 0) std::fprintf(stderr, "bench: %s failed %ld times\n", row.name.c_str(), row.failures);
            failed = failed || row.failures > 0;
        }
    }
    return !failed;
}

// Runs `body` in a child process with a handle of its own on `node`.
template <typename Body>
pid_t SpawnWithHandle(const std::string& node, Body body)
{
    std::fflush(stdout);
    if (const pid_t child = ::fork(); child != 0) return child;
    pinvale_device* device = nullptr;
    if (pinvale_open_path(node.c_str(), &device) == PINVALE_SUCCESS) body(device);
    pinvale_close(device);
    std::fflush(stdout);
    ::_exit(0);
}

// How two programs share one device through its exchange lock: two that loop
// state reads, then a 50 ms poller beside one that loops.
void SharingBenchmark(const std::string& node)
{
    constexpr auto LOOPING = std::chrono::seconds(10);
    auto* counts = static_cast<long*>(
        ::mmap(nullptr, 4 * sizeof(long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (counts == MAP_FAILED) return;
    auto loop = [&counts](int side, Clock::time_point end) {
        return [counts, side, end](pinvale_device* device) {
            pinvale_state state{};
            while (Clock::now() < end) ++counts[pinvale_read_state(device, &state) == PINVALE_SUCCESS ? side : 2];
        };
    };
    // Waits for these children only: the virtual device is a child too.
    auto waitFor = [](std::initializer_list<pid_t> children) {
        for (const pid_t child : children) ::waitpid(child, nullptr, 0);
    };
    Clock::time_point end = Clock::now() + LOOPING;
    waitFor({SpawnWithHandle(node, loop(0, end)), SpawnWithHandle(node, loop(1, end))});
    const double all = static_cast<double>(counts[0] + counts[1]);
    std::printf("\n### Two programs looping state reads for %lld s\n\n%ld and %ld exchanges (%.0f %% / %.0f %%), "
                "%ld failed\n", static_cast<long long>(LOOPING.count()), counts[0], counts[1],
                100 * counts[0] / all, 100 * counts[1] / all, counts[2]);

    end = Clock::now() + LOOPING;
    const pid_t looper = SpawnWithHandle(node, loop(0, end));
    const pid_t poller = SpawnWithHandle(node, [end](pinvale_device* device) {
        Clock::duration longest{}, total{};
        int polls = 0;
        pinvale_state state{};
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto start = Clock::now();
            if (pinvale_read_state(device, &state) != PINVALE_SUCCESS) std::printf("poll failed\n");
            const auto took = Clock::now() - start;
            longest = std::max(longest, took);
            total += took;
            ++polls;
        }
        std::printf("\n### A 50 ms poller beside a program looping state reads\n\n%d polls: %.2f ms a poll on "
                    "average, %.2f ms at most\n", polls, Microseconds(total) / 1000 / polls, Microseconds(longest) / 1000);
    });
    waitFor({looper, poller});
    ::munmap(counts, 4 * sizeof(long));
}

} // namespace

int main()
{
    if (hid_init() != 0) return 1;
    int status = 0;
    {
        VirtualUsbDevice pinvale(DeviceOptions{.port = 7});
        if (!pinvale.Ready() || !TransferBenchmark(pinvale.HidrawNode())) {
            std::fprintf(stderr, "bench: transfer benchmark failed\n");
            status = 1;
        }
        SharingBenchmark(pinvale.HidrawNode());
        OpenBenchmark(pinvale.HidrawNode(), 1);
        auto others = PlugOthers(0, 7);  // enumerated before the Pinvale device
        OpenBenchmark(pinvale.HidrawNode(), 8);
        pinvale.Unplug();
        auto eighth = PlugOthers(8, 1);
        EmptySearchBenchmark(8);
    }
    SameIdNeighboursBenchmark();
    if (!RemoteTransferBenchmark()) {
        std::fprintf(stderr, "bench: transfer benchmark over TCP failed\n");
        status = 1;
    }
    hid_exit();
    return status;
}
