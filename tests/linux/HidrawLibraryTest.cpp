// The shipped library (CMorvikPinvale over the hidraw backend) finding and
// driving faked devices through real open, ioctl and sysfs calls.
#include "FakeHidraw.h"
#include "MorvikPinvale.h"
#include "PinvaleBuildConfig.h"
#include "PinvaleProtocol.h"
#include "pinvale.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace pinvale;
using namespace pinvale::test;

namespace {

int Opens(FakeHidraw& bed, unsigned number)
{
    return bed.With(number, [](FakeDevice& device) { return device.opens; });
}

int Transfers(FakeHidraw& bed, unsigned number)
{
    return bed.With(number, [](FakeDevice& device) { return device.featureSets + device.featureGets; });
}

std::string WithFirstLetterCaseSwapped(std::string text)
{
    for (char& c : text) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
            break;
        }
    }
    return text;
}

struct Decoy {
    const char* what;
    NodeSpec nodeSpec;
};

// HID devices that must not be taken for the Pinvale device.
std::vector<Decoy> Decoys()
{
    std::vector<Decoy> decoys;
    decoys.push_back({"keyboard", KeyboardNode(0)});
    NodeSpec nodeSpec = PinvaleNode(1);
    nodeSpec.manufacturer = "someone@else.example";
    decoys.push_back({"another manufacturer", nodeSpec});
    nodeSpec = PinvaleNode(2);
    nodeSpec.manufacturer = WithFirstLetterCaseSwapped(PINVALE_MANUFACTURER);
    decoys.push_back({"manufacturer differing in case", nodeSpec});
    nodeSpec = PinvaleNode(3);
    nodeSpec.product = "Pinval";
    decoys.push_back({"product a prefix", nodeSpec});
    nodeSpec = PinvaleNode(4);
    nodeSpec.product = "Pinvale2";
    decoys.push_back({"product longer", nodeSpec});
    nodeSpec = PinvaleNode(5);
    nodeSpec.usbParent = false;
    decoys.push_back({"no USB parent", nodeSpec});
    nodeSpec = PinvaleNode(6);
    nodeSpec.openable = false;
    decoys.push_back({"node cannot be opened", nodeSpec});
    nodeSpec = PinvaleNode(7);
    nodeSpec.deviceNode = false;
    decoys.push_back({"no device node", nodeSpec});
    nodeSpec = PinvaleNode(8);
    nodeSpec.descriptor[15] = 4; // Report Count 4: a 5-byte report is too short
    decoys.push_back({"report too short", nodeSpec});
    nodeSpec = PinvaleNode(9);
    nodeSpec.descriptor.resize(18);                    // up to the Feature item
    nodeSpec.descriptor.insert(nodeSpec.descriptor.end(), {0xB3, 0x02}); // 4 data bytes announced, 1 present
    decoys.push_back({"malformed descriptor", nodeSpec});
    nodeSpec = PinvaleNode(10);
    nodeSpec.bluetoothBehindUsbAdapter = true;
    decoys.push_back({"Bluetooth device behind a USB adapter with the strings", nodeSpec});
    return decoys;
}

// Counts this process's descriptors once the faked devices are in place, and
// checks at the end of the test that the library left none open.
class HidrawLibrary : public ::testing::Test {
protected:
    void CountDescriptors() { m_descriptorsBefore = OpenDescriptorCount(); }
    void TearDown() override
    {
        device.Uninitialize();
        if (m_descriptorsBefore) {
            EXPECT_EQ(SettledDescriptorCount(*m_descriptorsBefore), *m_descriptorsBefore) << "a descriptor leaked";
        }
    }

    FakeHidraw bed;
    CMorvikPinvale device;

private:
    std::optional<std::size_t> m_descriptorsBefore;
};

} // namespace

TEST_F(HidrawLibrary, FindsThePinvaleAmongOtherHidDevices)
{
    for (const Decoy& decoy : Decoys()) bed.Add(decoy.nodeSpec);
    bed.Add(PinvaleNode(12));
    CountDescriptors();

    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.GetFeatureReportByteLength(), 9);
    // Opening costs the kernel's 50 ms sleep: only nodes whose sysfs IDs and
    // USB strings are a Pinvale's are worth it.
    for (const unsigned other : {0u, 1u, 2u, 3u, 4u, 5u, 10u})
        EXPECT_EQ(Opens(bed, other), 0) << "hidraw" << other << " is not a Pinvale by its sysfs IDs or strings";
    for (const unsigned candidate : {8u, 9u, 12u})
        EXPECT_EQ(Opens(bed, candidate), 1) << "hidraw" << candidate;
    EXPECT_EQ(Transfers(bed, 12), 0) << "opening with ANY_DEVICE_ID sends no report";
    bed.With(12, [](FakeDevice& d) { d.firmware.SetExternalLevels(0x09); });
    unsigned char ok = 0;
    EXPECT_EQ(device.Read(&ok), 0x09) << "the accepted device is hidraw12";
    EXPECT_EQ(ok, 1);
}

TEST_F(HidrawLibrary, RejectsEachDecoyOnItsOwn)
{
    for (const Decoy& decoy : Decoys()) {
        FakeHidraw single;
        single.Add(decoy.nodeSpec);
        const std::size_t before = OpenDescriptorCount();
        EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0) << decoy.what;
        EXPECT_EQ(device.IsInitialized(), 0) << decoy.what;
        EXPECT_EQ(SettledDescriptorCount(before), before) << decoy.what;
    }
}

TEST_F(HidrawLibrary, SearchOrderIsNumericAndIdProbesGoThroughTheIoctls)
{
    bed.Add(PinvaleNode(10));
    bed.Add(PinvaleNode(2));
    bed.With(2, [](FakeDevice& d) { d.firmware.SetId(7); });
    bed.With(10, [](FakeDevice& d) { d.firmware.SetId(3); });
    CountDescriptors();

    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(Opens(bed, 10), 0) << "hidraw2 comes before hidraw10";

    ASSERT_NE(device.Initialize(3), 0);
    EXPECT_EQ(Transfers(bed, 2), 2) << "hidraw2 was probed with one value request";
    EXPECT_EQ(Transfers(bed, 10), 2);

    EXPECT_EQ(device.Initialize(5), 0);
    EXPECT_EQ(device.IsInitialized(), 0);
}

TEST_F(HidrawLibrary, StateReadAndCommandsReachTheFirmware)
{
    bed.Add(PinvaleNode(0));
    bed.With(0, [](FakeDevice& d) {
        d.firmware.SetMode(CMD_MODE_D1A3);
        d.firmware.SetAnalog(0, 256);
        d.firmware.SetAnalog(1, 1023);
        d.firmware.SetAnalog(2, 65535);
    });
    CountDescriptors();
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);

    EXPECT_EQ(device.SetDirection(0x07), 1);
    EXPECT_EQ(device.Write(0x04, 0x04), 1);
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    ASSERT_EQ(device.ReadRAW(report.data()), 1);
    EXPECT_EQ(report[MODE_OFFSET], CMD_MODE_D1A3);
    EXPECT_EQ(report[LINE_BITS_OFFSET], 0x00);  // PB4 feeds ADC2 in this mode: its level reads 0
    const std::vector<unsigned char> analog(report.begin() + ADC0_OFFSET, report.begin() + 9);
    EXPECT_EQ(analog, (std::vector<unsigned char>{0x00, 0x01, 0xFF, 0x03, 0xFF, 0xFF}));
    bed.With(0, [](FakeDevice& d) {
        EXPECT_EQ(d.firmware.Directions(), 0x07);
        EXPECT_EQ(d.firmware.OutputLevels() & 0x07, 0x04);
    });

    // A value request: the set, then the get into the same buffer.
    report.assign(report.size(), 0);
    report[COMMAND_OFFSET] = CMD_READ_VERSION;
    ASSERT_EQ(device.WriteRAW(report.data()), 1);
    ASSERT_EQ(device.ReadRAW(report.data()), 1);
    EXPECT_EQ(report[VALUE_OFFSET], bed.With(0, [](FakeDevice& d) { return d.firmware.Version(); }));
}

TEST_F(HidrawLibrary, WiderReportFromTheDescriptorIsUsedWhole)
{
    NodeSpec nodeSpec = PinvaleNode(0);
    nodeSpec.descriptor[15] = 64; // Report Count 64
    bed.Add(nodeSpec);
    CountDescriptors();
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.GetFeatureReportByteLength(), 65);
    // The fake device, like usbhid, counts what it moved; a 65-byte set is whole.
    EXPECT_EQ(device.Write(0x01), 1);
}

TEST_F(HidrawLibrary, UnplugDuringARunOfTransfersFailsQuietly)
{
    bed.Add(PinvaleNode(0));
    CountDescriptors();
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    bed.With(0, [](FakeDevice& d) { d.transfersBeforeUnplug = 50; });

    int succeeded = 0;
    for (int i = 0; i < 100; ++i) succeeded += device.Write(static_cast<unsigned char>(i & 0x0F));
    unsigned char ok = 1;
    const unsigned char lines = device.Read(&ok);

    EXPECT_EQ(succeeded, 50);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(device.IsInitialized(), 1) << "the object stays open until Uninitialize";
    EXPECT_EQ(device.Uninitialize(), 1);
    EXPECT_EQ(device.IsInitialized(), 0);
}

TEST_F(HidrawLibrary, DeviceOnDescriptorZeroIsOpenAndClosedOnce)
{
    bed.Add(PinvaleNode(0));
    // A first use lets umockdev's thread and GLib make their lasting
    // descriptors now, not while descriptor 0 is free.
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    device.Uninitialize();
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);

    std::int32_t opened = 0;
    const bool onZero = OpenOnDescriptorZero([&] { opened = device.Initialize(ANY_DEVICE_ID); },
                                             [&] { device.Uninitialize(); });
    const std::int32_t wrote = device.Write(0x0F);
    device.Uninitialize();
    const bool closed = ::fcntl(0, F_GETFD) == -1;
    ::dup2(savedStdin, 0);
    ::close(savedStdin);

    ASSERT_TRUE(onZero) << "the test needs the device on descriptor 0";
    EXPECT_NE(opened, 0);
    EXPECT_EQ(wrote, 1);
    EXPECT_TRUE(closed);
}

TEST_F(HidrawLibrary, RepeatedSearchesLeaveNoDescriptorOpen)
{
    // umockdev records every open, also a failed one, in a fixed-size table
    // that a failed open never leaves: the unopenable node is left out here.
    for (const Decoy& decoy : Decoys()) {
        if (decoy.nodeSpec.openable) bed.Add(decoy.nodeSpec);
    }
    bed.Add(PinvaleNode(12));
    CountDescriptors();
    const std::size_t before = OpenDescriptorCount();
    for (int i = 0; i < 50; ++i) ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(SettledDescriptorCount(before + 1), before + 1) << "only the accepted device stays open";
}

// Two handles on one node, the second used from a thread of its own: its state
// read waits for the first handle's raw value request to end, where it used to
// take the ID reply and leave the raw get a state reply.
TEST_F(HidrawLibrary, StateReadOnAnotherHandleWaitsForARawValueRequest)
{
    bed.Add(PinvaleNode(0));
    bed.With(0, [](FakeDevice& d) {
        d.firmware.SetId(42);
        d.firmware.SetExternalLevels(0x09);
    });
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    CMorvikPinvale poller;
    ASSERT_NE(poller.Initialize(ANY_DEVICE_ID), 0);
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    report[COMMAND_OFFSET] = CMD_READ_ID;
    ASSERT_EQ(device.WriteRAW(report.data()), 1);

    unsigned char ok = 0;
    unsigned char lines = 0;
    std::thread other([&] { lines = poller.Read(&ok); });
    // Time enough for the other read to reach the device if nothing held it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int getsBetween = bed.With(0, [](FakeDevice& d) { return d.featureGets; });
    const std::int32_t read = device.ReadRAW(report.data());
    other.join();

    EXPECT_EQ(getsBetween, 0) << "a get came between the value request's set and get";
    EXPECT_EQ(read, 1);
    EXPECT_EQ(report[VALUE_OFFSET], 42);
    EXPECT_EQ(ok, 1) << "the waiting read goes on once the value request ends";
    EXPECT_EQ(lines, 0x09);
}

// A handle that holds the lock past the bound (a program stopped in the
// middle of a value request, say) makes the others fail as busy once the
// calling thread's wait has passed (the library's 5.5 s, or a poller's own
// shorter one); closing it frees the lock. A wait out of range changes
// nothing.
TEST_F(HidrawLibrary, LockHeldPastTheThreadsWaitIsBusyUntilItsHolderCloses)
{
    bed.Add(PinvaleNode(0));
    for (const int wait : {20, 5500}) {
        ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
        std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
        report[COMMAND_OFFSET] = CMD_READ_VERSION;
        ASSERT_EQ(device.WriteRAW(report.data()), 1);
        pinvale_device* other = nullptr;
        ASSERT_EQ(pinvale_open_path("/dev/hidraw0", &other), PINVALE_SUCCESS) << pinvale_last_error(nullptr);
        const int setsBefore = bed.With(0, [](FakeDevice& d) { return d.featureSets; });

        ASSERT_EQ(pinvale_set_lock_wait(wait), 5500);
        EXPECT_EQ(pinvale_read_version(other), PINVALE_ERROR_BUSY);
        EXPECT_EQ(pinvale_last_error(other), "/dev/hidraw0: exchange lock: another program has held the device for over " +
                                                 std::to_string(wait) + " ms");
        EXPECT_EQ(bed.With(0, [](FakeDevice& d) { return d.featureSets; }), setsBefore) << "a busy call sends nothing";
        for (const int outOfRange : {-1, 5501}) EXPECT_EQ(pinvale_set_lock_wait(outOfRange), PINVALE_ERROR_INVALID_PARAM);
        EXPECT_EQ(pinvale_set_lock_wait(5500), wait);

        device.Uninitialize();
        EXPECT_EQ(pinvale_read_version(other), bed.With(0, [](FakeDevice& d) { return d.firmware.Version(); }));
        pinvale_close(other);
    }
}

// pinvale_open_path: a udev symlink reaches its node's device; a path that is
// no hidraw node is "not a Pinvale device" and is never opened.
TEST_F(HidrawLibrary, OpenPathTakesALinkAndRefusesWhatIsNoHidrawNode)
{
    bed.Add(PinvaleNode(4));
    bed.With(4, [](FakeDevice& d) { d.firmware.SetId(9); });
    bed.AddLink("pinvale-jig1", 4);
    bed.AddOtherCharacterDevice("watchdog", "misc", 130);
    CountDescriptors();

    pinvale_device* handle = nullptr;
    ASSERT_EQ(pinvale_open_path("/dev/pinvale-jig1", &handle), PINVALE_SUCCESS) << pinvale_last_error(nullptr);
    EXPECT_STREQ(pinvale_device_path(handle), "/dev/pinvale-jig1");
    EXPECT_EQ(pinvale_read_id(handle), 9);
    pinvale_close(handle);

    const std::string folder = bed.DevPath("").parent_path().string();
    for (const std::string& path : {std::string("/dev/watchdog"), folder}) {
        handle = nullptr;
        EXPECT_EQ(pinvale_open_path(path.c_str(), &handle), PINVALE_ERROR_NOT_FOUND) << path;
        EXPECT_EQ(handle, nullptr);
        EXPECT_NE(std::string(pinvale_last_error(nullptr)).find("not a Pinvale device"), std::string::npos)
            << pinvale_last_error(nullptr);
    }
    EXPECT_EQ(bed.OpensOfOtherNode("watchdog"), 0);
}
