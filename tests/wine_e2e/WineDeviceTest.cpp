// The library's Windows backend, unchanged, through Wine's HID stack (SetupAPI,
// HID.DLL, winebus) and the real Linux kernel: virtual USB Pinvale devices
// that the suite script plugged before this program started. Runs inside the
// Wine VM only (run-wine-vm.sh).
//
// Plugged by wine-vm-suite.sh, in this order (no manufacturer string, so that
// Wine's product string is exactly the USB product string):
//   port 0  ID 3, version 5, analog values 0x123,0x234,0x345
//   port 1  ID 7, version 4
//   port 2  ID 5, product "PINVALE"           (differs only in case)
//   port 3  ID 5, product ID 05dc             (another product)
//   port 4  ID 9, for the commands test (it runs last: its device's transfer
//           counts include the ID requests of the searches before it)
//   port 5  ID 1, version 6, with a simulated ATtiny45, and port 6, ID 2,
//           version 8: for the command-line tool and the benchmark after
//           this program
// Ports 1, 2, 3, 5 and 6 stay plugged for the C interface program that runs
// after this one (WineCInterfaceProgram.c).
#include "GuestFiles.h"

#include "HidPlatform.h"
#include "HidPlatformWindowsTesting.h"
#include "ListedInterfaces.h"
#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "ReportDescriptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace pinvale;
using namespace pinvale::wine_e2e;
using std::chrono::seconds;

namespace {

constexpr int FIRST_PORT = 0;  // ID 3
constexpr int COMMANDS_PORT = 4;
constexpr unsigned char FIRST_ID = 3;
constexpr unsigned char SECOND_ID = 7;
constexpr unsigned char IMPOSTOR_ID = 5;
constexpr unsigned char COMMANDS_ID = 9;
constexpr std::uint8_t FIRST_VERSION = 5;
constexpr std::uint16_t FIRST_ANALOG[3] = {0x123, 0x234, 0x345};
// Devices above with the Pinvale's vendor and product IDs (all but port 3).
constexpr int PLUGGED_PINVALES = 6;
// Wine's bus driver adds the devices present at its start one by one.
constexpr seconds WINE_START_TIMEOUT{60};
// The kernel's 5 s control time-out may hold the transfer in flight at an unplug.
constexpr seconds DEVICE_END_TIMEOUT{15};
// Transfers before the unplug, the unplug and the failures after it.
constexpr seconds UNPLUG_TIMEOUT{40};

void ExpectEveryResourceReleased()
{
    const hid::windows::ResourceCounts counts = hid::windows::CountedResources();
    EXPECT_EQ(counts.handlesOpened, counts.handlesClosed);
    EXPECT_EQ(counts.infoSetsCreated, counts.infoSetsDestroyed);
    EXPECT_EQ(counts.preparsedDataObtained, counts.preparsedDataFreed);
    EXPECT_EQ(counts.lockFilesOpened, counts.lockFilesClosed);
}

// Pinvale interfaces in Wine's list now.
int ListedPinvales()
{
    int count = 0;
    for (const hid::InterfaceInfo& info : ListedInterfaces())
        if (info.path.find("vid_16c0&pid_05df") != std::string::npos) ++count;
    return count;
}

// After an unplug: until Wine (told by udevd) has taken the device off its list.
bool WaitUntilWineDrops(int listedBefore)
{
    const auto deadline = std::chrono::steady_clock::now() + DEVICE_END_TIMEOUT;
    while (ListedPinvales() >= listedBefore) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A whole report of the open device's length.
std::vector<std::uint8_t> ReportOf(const CMorvikPinvale& device)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
}

// A value request through the raw calls, as the console's tools send it.
std::optional<std::uint8_t> RequestRaw(CMorvikPinvale& device, std::uint8_t command)
{
    std::vector<std::uint8_t> report = ReportOf(device);
    return RequestValue(
        report.data(), report.size(), command,
        [&](std::uint8_t* bytes) { return device.WriteRAW(bytes) != 0; },
        [&](std::uint8_t* bytes) { return device.ReadRAW(bytes) != 0; });
}

// One set report through WriteRAW, its bytes put together by `encode`.
bool SendRaw(CMorvikPinvale& device, const std::function<void(std::uint8_t*, std::size_t)>& encode)
{
    std::vector<std::uint8_t> report = ReportOf(device);
    encode(report.data(), report.size());
    return device.WriteRAW(report.data()) != 0;
}

std::optional<StateReply> ReadState(CMorvikPinvale& device)
{
    std::vector<std::uint8_t> report = ReportOf(device);
    EncodeGetBuffer(report.data(), report.size());
    if (device.ReadRAW(report.data()) == 0) return std::nullopt;
    return DecodeStateReply(report.data());
}

std::string Hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Before the first test: until Wine lists every plugged device. A program
// that starts with Wine sees the devices appear one by one.
class WineListsEveryDevice : public ::testing::Environment {
public:
    void SetUp() override
    {
        const auto deadline = std::chrono::steady_clock::now() + WINE_START_TIMEOUT;
        while (ListedPinvales() < PLUGGED_PINVALES && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(ListedPinvales(), PLUGGED_PINVALES) << "Wine does not list every plugged device";
    }
};
const auto* const WINE_READY = ::testing::AddGlobalTestEnvironment(new WineListsEveryDevice);

} // namespace

TEST(WineValues, RequestThenStateRead)
{
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(FIRST_ID), 0);
    ASSERT_TRUE(SendRaw(device, [](std::uint8_t* r, std::size_t n) { EncodeReadMode(r, n, ReadMode::D1A3); }));
    EXPECT_EQ(RequestRaw(device, CMD_READ_VERSION), FIRST_VERSION);
    // The next get is a state reply again, the analog values in place.
    const std::optional<StateReply> state = ReadState(device);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->modeCode, CMD_MODE_D1A3);
    EXPECT_EQ(state->adc0, FIRST_ANALOG[0]);
    EXPECT_EQ(state->adc2, FIRST_ANALOG[1]);
    EXPECT_EQ(state->adc3, FIRST_ANALOG[2]);
}

TEST(WineSearch, FindsEachIdAmongWineDevicesAndImpostors)
{
    // Wine's own virtual HID devices are listed beside the virtual Pinvales.
    int foreign = 0;
    for (const hid::InterfaceInfo& info : ListedInterfaces())
        if (info.path.find("vid_16c0&pid_05df") == std::string::npos) ++foreign;
    EXPECT_GT(foreign, 0) << "Wine's own HID devices are missing: is winebus running?";

    struct Case {
        unsigned char id;
        bool found;
        unsigned char answeringId;
    };
    // The first plugged device comes first in Wine's enumeration.
    const Case cases[] = {{SECOND_ID, true, SECOND_ID}, {ANY_DEVICE_ID, true, FIRST_ID},
                          {IMPOSTOR_ID, false, 0}, {FIRST_ID, true, FIRST_ID}};
    for (const Case& c : cases) {
        SCOPED_TRACE("Initialize(" + std::to_string(c.id) + ")");
        CMorvikPinvale device;
        ASSERT_EQ(device.Initialize(c.id) != 0, c.found);
        if (c.found) {
            EXPECT_EQ(RequestRaw(device, CMD_READ_ID), c.answeringId);
        }
        device.Uninitialize();
        ExpectEveryResourceReleased();
    }
}

TEST(WineSearch, ReportLengthComesFromTheCapsOfTheKernelsDescriptor)
{
    const std::vector<std::uint8_t> descriptor = ReportDescriptorOfPort(FIRST_PORT);
    ASSERT_FALSE(descriptor.empty()) << "no report descriptor in sysfs for port " << FIRST_PORT;
    const hid::FeatureLengthResult expected = hid::ComputeFeatureReportLength(descriptor);
    ASSERT_EQ(expected.status, hid::DescriptorStatus::Ok);

    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(FIRST_ID), 0);
    EXPECT_EQ(device.GetFeatureReportByteLength(), expected.length);
}

TEST(WineUnplug, TransfersFailAfterTheCableIsPulledAndNothingLeaks)
{
    {
        CMorvikPinvale device;
        ASSERT_NE(device.Initialize(FIRST_ID), 0);
        const int listed = ListedPinvales();
        std::atomic<int> succeeded{0};
        std::atomic<int> failedAfter{0};
        std::atomic<bool> giveUp{false};
        std::thread transfers([&] {
            std::vector<std::uint8_t> report = ReportOf(device);
            // Until the unplug, then three more calls that must fail as well.
            for (int i = 0; failedAfter < 4 && !giveUp; ++i) {
                EncodeWrite(report.data(), report.size(), static_cast<std::uint8_t>(i & 0x0F), ALL_LINES);
                const bool ok = (i % 2 == 0) ? device.WriteRAW(report.data()) != 0
                                             : device.ReadRAW(report.data()) != 0;
                if (failedAfter > 0 || !ok) {
                    if (ok) ADD_FAILURE() << "a transfer succeeded after one had failed";
                    ++failedAfter;
                } else {
                    ++succeeded;
                }
            }
        });
        const auto deadline = std::chrono::steady_clock::now() + UNPLUG_TIMEOUT;
        while (succeeded < 40 && failedAfter == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool requested = RequestUnplug(FIRST_PORT);
        while (failedAfter < 4 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        giveUp = true;
        transfers.join();
        ASSERT_TRUE(requested);
        EXPECT_GE(succeeded, 40);
        EXPECT_EQ(failedAfter, 4) << "the transfers still succeeded after the unplug";
        const auto end = WaitForDeviceState(FIRST_PORT, DEVICE_END_TIMEOUT);
        ASSERT_FALSE(end.empty());
        EXPECT_EQ(end.at("end"), "detached");
        EXPECT_TRUE(WaitUntilWineDrops(listed)) << "Wine still lists the unplugged device";
    }
    ExpectEveryResourceReleased();
    // Once Wine has seen the device go, a search for it finds nothing.
    CMorvikPinvale again;
    EXPECT_EQ(again.Initialize(FIRST_ID), 0);
    again.Uninitialize();
    ExpectEveryResourceReleased();
}

TEST(WineCommands, EveryCommandArrivesOnTheDevice)
{
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(COMMANDS_ID), 0);
    // Each command with operands that no other command or default shares, so
    // that the device's final state shows every byte arrived in its place.
    ASSERT_NE(device.SetDirection(0x06), 0);  // PB4 and PB3 outputs
    ASSERT_NE(device.Write(0x0D, 0x06), 0);   // only PB4 and PB3 change: PB4 high
    // Read while PB4 is still digital: in mode D2A2 it feeds the ADC and reads 0.
    unsigned char ok = 0;
    const unsigned char lines = device.Read(&ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(lines & LINE_PB4, LINE_PB4);
    ASSERT_TRUE(SendRaw(device, [](std::uint8_t* r, std::size_t n) { EncodeReadMode(r, n, ReadMode::D2A2); }));
    ASSERT_TRUE(SendRaw(device, [](std::uint8_t* r, std::size_t n) { EncodeWriteId(r, n, 42); }));
    EXPECT_EQ(RequestRaw(device, CMD_READ_ID), 42);

    const std::optional<StateReply> state = ReadState(device);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->modeCode, CMD_MODE_D2A2);
    device.Uninitialize();
    ExpectEveryResourceReleased();

    ASSERT_TRUE(RequestUnplug(COMMANDS_PORT));
    const auto end = WaitForDeviceState(COMMANDS_PORT, DEVICE_END_TIMEOUT);
    ASSERT_FALSE(end.empty()) << "the device program on port " << COMMANDS_PORT << " printed no state";
    EXPECT_EQ(end.at("directions"), Hex(0x06));
    EXPECT_EQ(end.at("outputs"), Hex(0x04));
    EXPECT_EQ(end.at("mode"), Hex(CMD_MODE_D2A2));
    EXPECT_EQ(end.at("id"), "42");
    // Three ID requests (1 set, 1 get each: the searches for IMPOSTOR_ID and,
    // after the unplug, for FIRST_ID in the tests before, and this test's
    // own), then the 5 sets and 3 gets above. Those counts hold only when
    // every test runs, as the suite script runs them.
    if (::testing::GTEST_FLAG(filter) != "*") {
        std::printf("transfer counts not checked: a test filter is set\n");
        return;
    }
    EXPECT_EQ(end.at("set_reports"), "8");
    EXPECT_EQ(end.at("get_reports"), "6");
}
