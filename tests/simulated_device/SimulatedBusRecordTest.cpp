// What the simulated bus keeps: a record of calls and transfers only when a
// test starts one, never more than its limit, and of handles only the open ones.
#include "DeviceDescription.h"
#include "SimulatedBusFixture.h"

#include "pinvale.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pinvale;
using namespace pinvale::sim;

namespace {

// A program that never touches the control API, as pinvale-sim or the
// console's simulated build: its devices come from the environment and it
// runs many transfers. Reports what the bus kept.
[[noreturn]] void ReportRecordOfUntouchedBus()
{
    SetProcessVariable(DEVICES_VARIABLE, "id=1,length=64");
    pinvale_device* device = nullptr;
    if (pinvale_open(PINVALE_ANY_ID, &device) != PINVALE_SUCCESS) std::exit(1);
    unsigned char report[64] = {};
    for (int i = 0; i < 10000; ++i) {
        pinvale_set_report(device, report, 64);
        pinvale_get_report(device, report, 64);
    }
    pinvale_close(device);
    const SimulatedBus& bus = SimulatedBus::Instance();
    std::fprintf(stderr, "transfers=%zu calls=%zu handles=%zu\n", bus.Transfers().size(), bus.Calls().size(),
                 bus.OpenHandleCount());
    std::exit(0);
}

TEST(SimulatedBusRecord, ProgramThatNeverAsksKeepsNoRecord)
{
    // A fresh process: the test runner re-executes this program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReportRecordOfUntouchedBus(), ::testing::ExitedWithCode(0), "transfers=0 calls=0 handles=0\n");
}

using SimulatedBusRecordTest = SimulatedBusTest;

TEST_F(SimulatedBusRecordTest, StartedRecordKeepsOnlyTheLatestEntries)
{
    AttachPinvale();
    bus.StartRecording(3);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    for (std::uint8_t data = 0; data < 5; ++data) device.Write(data, 0x0F);
    ASSERT_EQ(bus.Transfers().size(), 3u);
    EXPECT_EQ(Heads(bus.Transfers(), 3), (std::vector<std::vector<std::uint8_t>>{
                                             {0, CMD_WRITE_DATA, 2}, {0, CMD_WRITE_DATA, 3}, {0, CMD_WRITE_DATA, 4}}));
    ASSERT_EQ(bus.Calls().size(), 3u);
    EXPECT_EQ(bus.CountCalls(HidOperation::SetFeature), 3u);

    device.Uninitialize();
    EXPECT_EQ(bus.Calls().back().operation, HidOperation::Close);
    bus.StartRecording(1);  // a smaller limit drops the older entries at once
    EXPECT_EQ(bus.Calls().size(), 1u);
    EXPECT_EQ(bus.Transfers().size(), 1u);
    bus.StartRecording(0);
    EXPECT_FALSE(bus.Recording());
    EXPECT_TRUE(bus.Calls().empty());
    EXPECT_TRUE(bus.Transfers().empty());
}

TEST_F(SimulatedBusRecordTest, StoppedRecordIsForgottenAndResetKeepsTheChoice)
{
    AttachPinvale();
    CMorvikPinvale device;
    device.Write(1, 0x0F);
    EXPECT_TRUE(bus.Recording());
    EXPECT_EQ(bus.Transfers().size(), 1u);

    bus.StopRecording();
    EXPECT_FALSE(bus.Recording());
    EXPECT_TRUE(bus.Transfers().empty());
    device.Write(2, 0x0F);
    device.Read(nullptr);
    EXPECT_TRUE(bus.Transfers().empty());
    EXPECT_TRUE(bus.Calls().empty());
    device.Uninitialize();

    bus.Reset();
    EXPECT_FALSE(bus.Recording());
    bus.StartRecording();
    bus.Reset();
    EXPECT_TRUE(bus.Recording()) << "a reset forgets the record, not whether to keep one";
}

TEST_F(SimulatedBusRecordTest, HandleUsedAfterItsCloseIsToldApartFromLaterOnes)
{
    AttachPinvale();
    void* first = bus.Open("sim:0");
    ASSERT_NE(first, nullptr);
    bus.Close(first);
    // Many handles opened and closed since: none takes the old value.
    void* latest = nullptr;
    for (int i = 0; i < 1000; ++i) {
        if (latest != nullptr) bus.Close(latest);
        latest = bus.Open("sim:0");
        ASSERT_NE(latest, first);
    }
    EXPECT_EQ(bus.OpenHandleCount(), 1u);
    EXPECT_EQ(bus.DeviceOf(first, HidOperation::GetAttributes), nullptr);
    bus.Close(first);
    EXPECT_EQ(bus.InvalidHandleUses(), 2u);
    EXPECT_EQ(bus.DeviceOf(latest, HidOperation::GetAttributes), &bus.Device(0));
    bus.Close(latest);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    bus.Reset();  // the two uses above were meant
}

TEST_F(SimulatedBusRecordTest, HandleOpenAcrossAResetFailsAndStillCloses)
{
    AttachPinvale();
    void* handle = bus.Open("sim:0");
    ASSERT_NE(handle, nullptr);
    bus.Reset();
    AttachPinvale();  // takes the old device's index and path
    EXPECT_EQ(bus.OpenHandleCount(), 1u);
    EXPECT_TRUE(bus.DeviceGone(handle));
    EXPECT_EQ(bus.DeviceOf(handle, HidOperation::GetAttributes), nullptr);
    bus.Close(handle);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.InvalidHandleUses(), 0u);
}

// Each open finds its device by path in one lookup, however many there are.
TEST_F(SimulatedBusRecordTest, PathFindsItsDeviceAmongManyAndNothingElse)
{
    constexpr std::size_t COUNT = 20000;
    bus.StartRecording(20 * COUNT);  // room for every call of the list
    for (std::size_t i = 0; i < COUNT; ++i) AttachPinvale(static_cast<std::uint8_t>(i % 250));
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, COUNT / 2, COUNT - 1})
        EXPECT_EQ(bus.Find("sim:" + std::to_string(i)), &bus.Device(i)) << i;
    for (const char* path : {"sim:20000", "sim:01", "sim:", "", "/dev/hidraw0"})
        EXPECT_EQ(bus.Find(path), nullptr) << path;

    pinvale_device_info* list = nullptr;
    ASSERT_EQ(pinvale_list_devices(&list), static_cast<int>(COUNT));
    EXPECT_STREQ(list[COUNT - 1].path, "sim:19999");
    EXPECT_EQ(list[COUNT - 1].id, static_cast<int>((COUNT - 1) % 250));
    pinvale_free_device_list(list);
    // The list's own work per device is fixed: one open each.
    EXPECT_EQ(bus.CountCalls(HidOperation::Enumerate), 1u);
    EXPECT_EQ(bus.CountCalls(HidOperation::Open), COUNT);

    bus.Reset();
    EXPECT_EQ(bus.Find("sim:0"), nullptr) << "a reset bus has no device at any path";
}

} // namespace
