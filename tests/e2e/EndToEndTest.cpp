// The library with its real hidraw backend against virtual Pinvale devices that
// the VM's kernel enumerates through usbcore, usbhid and hidraw. Runs only
// inside the VM that run-vm.sh boots (it needs vhci_hcd and root).
#include "RemoteUsbDevice.h"
#include "VirtualUsbDevice.h"

#include "FuseResetSequence.h"
#include "HvspDevicePort.h"
#include "HvspProgrammer.h"
#include "MorvikPinvale.h"
#include "PinvaleBuildConfig.h"
#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pinvale;
using namespace pinvale::e2e;
using Clock = std::chrono::steady_clock;

namespace {

std::unique_ptr<VirtualUsbDevice> Plug(DeviceOptions options)
{
    auto device = std::make_unique<VirtualUsbDevice>(std::move(options));
    EXPECT_TRUE(device->Ready()) << "no hidraw node for the device on port " << device->Port();
    return device;
}

// A value request through the raw calls: the set, then the get into the same
// buffer; byte 2 of the reply, or -1.
int ValueRequest(CMorvikPinvale& device, std::uint8_t command)
{
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()), 0);
    report[COMMAND_OFFSET] = command;
    if (device.WriteRAW(report.data()) == 0) return -1;
    report.assign(report.size(), 0);
    if (device.ReadRAW(report.data()) == 0) return -1;
    return report[VALUE_OFFSET];
}

StateReply StateRead(CMorvikPinvale& device)
{
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()), 0);
    EXPECT_NE(device.ReadRAW(report.data()), 0);
    return DecodeStateReply(report.data());
}

bool SendCommand(CMorvikPinvale& device, std::uint8_t command, std::uint8_t operand1 = 0,
                 std::uint8_t operand2 = 0)
{
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()), 0);
    report[COMMAND_OFFSET] = command;
    report[OPERAND1_OFFSET] = operand1;
    report[OPERAND2_OFFSET] = operand2;
    return device.WriteRAW(report.data()) != 0;
}

// The manufacturer string with the case of its letters swapped.
std::string CaseSwapped(std::string text)
{
    for (char& c : text) {
        if (std::islower(static_cast<unsigned char>(c))) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

// Eight devices on the bus, in this enumeration order: six with the right
// USB IDs and ID byte 5 whose strings differ from the library's in one way
// each (letter case, one character more or less), then two Pinvale devices
// with IDs 3 and 7.
TEST(RealUsbSearch, FindsByIdAmongOtherDevicesAndLeaksNoDescriptor)
{
    const std::string maker = PINVALE_MANUFACTURER;
    const DeviceOptions impostors[] = {
        {.port = 0, .id = 5, .manufacturer = CaseSwapped(maker)},
        {.port = 1, .id = 5, .manufacturer = maker + "x"},
        {.port = 2, .id = 5, .manufacturer = maker.substr(0, maker.size() - 1)},
        {.port = 3, .id = 5, .product = "Pinvale2"},
        {.port = 4, .id = 5, .product = "Pinval"},
        {.port = 5, .id = 5, .product = "pinvale"},
    };
    std::vector<std::unique_ptr<VirtualUsbDevice>> others;
    for (const DeviceOptions& options : impostors) others.push_back(Plug(options));
    auto three = Plug({.port = 6, .id = 3});
    auto seven = Plug({.port = 7, .id = 7});
    for (const auto& other : others) ASSERT_TRUE(other->Ready());
    ASSERT_TRUE(three->Ready() && seven->Ready());

    const int baseline = OpenDescriptorCount();
    struct Case {
        unsigned char wanted;
        int expectedId;  // -1: nothing accepted
    };
    const Case cases[] = {{7, 7}, {3, 3}, {ANY_DEVICE_ID, 3}, {5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Initialize(" << int{c.wanted} << ")");
        CMorvikPinvale device;
        const std::int32_t result = device.Initialize(c.wanted);
        if (c.expectedId < 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(device.IsInitialized(), 0);
            EXPECT_EQ(OpenDescriptorCount(), baseline) << "a rejected device stayed open";
            continue;
        }
        ASSERT_NE(result, 0);
        EXPECT_EQ(device.GetFeatureReportByteLength(), 9);
        EXPECT_EQ(ValueRequest(device, CMD_READ_ID), c.expectedId);
        // The accepted device's node alone stays open (its exchange lock
        // may hold descriptors of its own too: all go with the handle).
        EXPECT_EQ(OpenHidrawNodeCount(), 1) << DescribeOpenDescriptors();
        EXPECT_EQ(device.Uninitialize(), 1);
        EXPECT_EQ(OpenDescriptorCount(), baseline) << DescribeOpenDescriptors();
    }

    // The impostors were never sent a report, whatever ID was asked for.
    for (const auto& impostor : others) {
        auto state = impostor->Unplug();
        EXPECT_EQ(state["set_reports"], "0") << "port " << impostor->Port();
        EXPECT_EQ(state["get_reports"], "0") << "port " << impostor->Port();
    }
    // Only the ID probes of the searches for 7 and 5 and our own value
    // requests reached the device with ID 3: ANY_DEVICE_ID sent nothing.
    auto threeState = three->Unplug();
    // probes in the searches for 7, 3 and 5, and our reads after 3 and ANY
    EXPECT_EQ(threeState["set_reports"], "5");
    EXPECT_EQ(threeState["get_reports"], "5");
    EXPECT_EQ(threeState["end"], "detached");
}

TEST(RealUsbSearch, NoPinvaleAttachedFindsNothing)
{
    auto other = Plug({.port = 8, .vendorId = "1234", .productId = "5678"});
    CMorvikPinvale device;
    EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.Write(0x01), 0) << "a command with no device must fail";
    auto state = other->Unplug();
    EXPECT_EQ(state["set_reports"], "0");
}

struct CommandsCase {
    bool fullSpeed;
    Transport transport;
};
class RealUsbCommands : public testing::TestWithParam<CommandsCase> {};

TEST_P(RealUsbCommands, EveryCommandReachesTheDeviceModel)
{
    const bool fullSpeed = GetParam().fullSpeed;
    auto plugged = PlugDevice(GetParam().transport,
                              {.port = fullSpeed ? 10 : 9, .id = 12, .version = 9, .fullSpeed = fullSpeed,
                               .externalLevels = LINE_PB5, .analog = "256,1023,65535"});
    ASSERT_TRUE(plugged->Ready());
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    ASSERT_EQ(device.GetFeatureReportByteLength(), 9);

    // Directions and writes: PB5 an input held high from outside.
    EXPECT_NE(device.SetDirection(0x07), 0);
    EXPECT_NE(device.Write(0x04, 0x04), 0);  // PB4 alone
    unsigned char ok = 0;
    EXPECT_EQ(device.Read(&ok), LINE_PB5 | LINE_PB4);
    EXPECT_EQ(ok, 1);
    EXPECT_NE(device.Write(0x03), 0);  // mask 0x0F: PB3 and PB0 high, PB4 low
    EXPECT_EQ(device.Read(&ok), LINE_PB5 | LINE_PB3 | LINE_PB0);
    EXPECT_NE(device.Write(0x00, 0x00), 0);  // mask 0 changes nothing
    EXPECT_EQ(device.Read(nullptr), LINE_PB5 | LINE_PB3 | LINE_PB0);

    // Every mode, with the analog values of its channels.
    for (std::uint8_t mode : {CMD_MODE_D3A1, CMD_MODE_D2A2, CMD_MODE_D4A0, CMD_MODE_D1A3}) {
        ASSERT_TRUE(SendCommand(device, mode));
        const StateReply reply = StateRead(device);
        EXPECT_EQ(reply.modeCode, mode);
        const int channels = AnalogChannelCount(static_cast<ReadMode>(mode));
        EXPECT_EQ(reply.adc0, channels >= 1 ? 256 : 0);
        EXPECT_EQ(reply.adc2, channels >= 2 ? 1023 : 0);
        EXPECT_EQ(reply.adc3, channels >= 3 ? 65535 : 0);
    }

    // A value request answers one get; the next get is a state reply again.
    EXPECT_EQ(ValueRequest(device, CMD_READ_VERSION), 9);
    EXPECT_EQ(StateRead(device).modeCode, CMD_MODE_D1A3);
    EXPECT_EQ(ValueRequest(device, CMD_READ_ID), 12);
    EXPECT_EQ(StateRead(device).modeCode, CMD_MODE_D1A3);

    // A new ID is what the search by ID then finds.
    ASSERT_TRUE(SendCommand(device, CMD_WRITE_ID, 42));
    EXPECT_EQ(ValueRequest(device, CMD_READ_ID), 42);
    EXPECT_NE(device.Initialize(42), 0);
    EXPECT_EQ(device.Initialize(12), 0);
    EXPECT_EQ(device.IsInitialized(), 0);

    auto state = plugged->Unplug();
    EXPECT_EQ(state["id"], "42");
    EXPECT_EQ(state["directions"], "0x07");
    EXPECT_EQ(state["outputs"], "0x03");
    EXPECT_EQ(state["mode"], "0x43");
    EXPECT_EQ(state["end"], "detached");
}

INSTANTIATE_TEST_SUITE_P(Speeds, RealUsbCommands,
                         testing::Values(CommandsCase{false, Transport::Socketpair},
                                         CommandsCase{true, Transport::Socketpair},
                                         CommandsCase{false, Transport::Tcp}),
                         [](const testing::TestParamInfo<CommandsCase>& info) {
                             return std::string(info.param.fullSpeed ? "FullSpeed" : "LowSpeed") +
                                    (info.param.transport == Transport::Tcp ? "OverTcp" : "");
                         });

// Stopping the device program by hand detaches its port: the kernel lets go
// of the device and the program reports a clean end.
TEST(VirtualDeviceProgram, DetachesItselfOnSigterm)
{
    auto plugged = Plug({.port = 13});
    ASSERT_TRUE(plugged->Ready());
    const std::string node = plugged->HidrawNode();
    auto state = plugged->Stop();
    EXPECT_EQ(state["end"], "detached");
    for (int i = 0; i < 200 && access(node.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(access(node.c_str(), F_OK), 0) << node << " is still there";
}

// Ways a device goes away: its port detached on this machine, or, for one
// attached over TCP, usbip detach on the runner or the server killed (a
// dropped link).
struct UnplugCase {
    const char* name;
    Transport transport;
    std::function<bool(PluggedDevice&)> pull;
    bool programLives;  // the device program outlives the pull and reports its end
};
class RealUsbUnplug : public testing::TestWithParam<UnplugCase> {};

// Pulling the device in the middle of a run of transfers: no crash, the run
// ends, every call after the unplug fails at once, and no descriptor and no
// vhci port is left.
TEST_P(RealUsbUnplug, MidRunEndsCleanly)
{
    const int baseline = OpenDescriptorCount();
    auto plugged = PlugDevice(GetParam().transport, {.port = 11});
    ASSERT_TRUE(plugged->Ready());
    const int port = plugged->Port();
    {
        CMorvikPinvale device;
        ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
        std::array<unsigned char, 9> report{};

        std::atomic<bool> detached{false};
        std::atomic<int> succeeded{0};
        Clock::time_point pulled{};
        // Pulled once the run is well under way, however slow the machine.
        std::thread puller([&] {
            const auto giveUp = Clock::now() + std::chrono::seconds(10);
            while (succeeded < 150 && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            pulled = Clock::now();
            detached = GetParam().pull(*plugged);
        });
        int failed = 0;
        Clock::time_point firstFailure{};
        const auto start = Clock::now();
        while (failed < 50 && Clock::now() - start < std::chrono::seconds(20)) {
            report[COMMAND_OFFSET] = CMD_WRITE_DATA;
            const bool ok = (succeeded + failed) % 2 == 0 ? device.WriteRAW(report.data()) != 0
                                                          : device.ReadRAW(report.data()) != 0;
            if (ok) {
                ++succeeded;
                EXPECT_EQ(failed, 0) << "a transfer succeeded after one had failed";
            } else if (failed++ == 0) {
                firstFailure = Clock::now();
            }
        }
        puller.join();
        ASSERT_TRUE(detached);
        EXPECT_GT(succeeded, 100) << "the run should have been under way at the unplug";
        ASSERT_EQ(failed, 50) << "the run did not end after the unplug";
        const auto afterFirst = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - firstFailure);
        EXPECT_LT(afterFirst.count(), 500) << "calls after the unplug must fail at once";
        const auto toFirst = std::chrono::duration_cast<std::chrono::milliseconds>(firstFailure - pulled);
        std::printf("%s: %d transfers before, first failure %lld ms after the pull\n", GetParam().name, succeeded.load(),
                    static_cast<long long>(toFirst.count()));
        // A transfer in flight may wait for the kernel's 5 s control time-out, no longer.
        EXPECT_LT(toFirst.count(), 7000) << "the run hung after the unplug";

        unsigned char ok = 1;
        EXPECT_EQ(device.Read(&ok), 0);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(device.Uninitialize(), 1);
        EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0) << "the unplugged device was found again";
    }
    auto state = plugged->Unplug();
    if (GetParam().programLives) EXPECT_EQ(state["end"], "detached") << "the device program did not see the host go";
    else EXPECT_TRUE(state.empty());
    plugged.reset();
    EXPECT_EQ(OpenDescriptorCount(), baseline) << DescribeOpenDescriptors();
    for (int i = 0; i < 1000 && !VhciPortIdle(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(VhciPortIdle(port)) << "vhci port " << port << " stayed in use";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RealUsbUnplug,
    testing::Values(UnplugCase{"PortDetached", Transport::Socketpair,
                               [](PluggedDevice& device) { return VirtualUsbDevice::Detach(device.Port()); }, true},
                    UnplugCase{"UsbipDetachOverTcp", Transport::Tcp,
                               [](PluggedDevice& device) { return static_cast<RemoteUsbDevice&>(device).Detach(); },
                               true},
                    UnplugCase{"ServerKilledOverTcp", Transport::Tcp,
                               [](PluggedDevice& device) {
                                   return static_cast<RemoteUsbDevice&>(device).Server().Kill();
                               },
                               false}),
    [](const testing::TestParamInfo<UnplugCase>& info) { return std::string(info.param.name); });

// The fuse reset's line traffic over real USB: a simulated ATtiny45 with
// broken fuses on the device's lines ends with 0x62 / 0xDF. The device object
// starts closed and opens on the first command, as the console's fuse reset does.
class RealUsbFuseReset : public testing::TestWithParam<Transport> {};

TEST_P(RealUsbFuseReset, ChipHoldsDefaultFusesAfterwards)
{
    auto plugged = PlugDevice(GetParam(), {.port = 12, .chip = true, .chipFuses = "0x00,0x5F"});
    ASSERT_TRUE(plugged->Ready());
    CMorvikPinvale device;
    hvsp::DevicePort<CMorvikPinvale> port(device);
    hvsp::Programmer programmer(port);
    const auto start = Clock::now();
    ASSERT_TRUE(hvsp::ResetFuses(port, {}).Succeeded());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_EQ(programmer.ReadFuseLow(), std::optional<std::uint8_t>(0x62));
    EXPECT_EQ(programmer.ReadFuseHigh(), std::optional<std::uint8_t>(0xDF));
    std::printf("fuse reset over USB: %lld ms\n", static_cast<long long>(elapsed.count()));
    device.Uninitialize();

    auto state = plugged->Unplug();
    EXPECT_EQ(state["chip_fuse_low"], "0x62");
    EXPECT_EQ(state["chip_fuse_high"], "0xDF");
}

INSTANTIATE_TEST_SUITE_P(Transports, RealUsbFuseReset, testing::Values(Transport::Socketpair, Transport::Tcp),
                         [](const testing::TestParamInfo<Transport>& info) {
                             return std::string(TransportName(info.param));
                         });
