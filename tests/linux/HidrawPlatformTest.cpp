// The hidraw platform functions, run unchanged against faked sysfs entries and
// device nodes.
#include "FakeHidraw.h"
#include "HidPlatform.h"
#include "PinvaleBuildConfig.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace pinvale;
using namespace pinvale::test;

namespace {

// Closes a handle at the end of a test, also when an assertion failed.
class OpenHandle {
public:
    // Takes whatever hid::Open returns, nullptr included when the open fails, so each test checks
    // get() before using the handle.
    explicit OpenHandle(const std::string& path) : m_handle(hid::Open(path)) {}
    // Runs when a test returns early from a failed ASSERT as well, so no handle outlives its test
    // and skews another test's open counts.
    ~OpenHandle()
    {
        // A failed open leaves nullptr, and that case skips Close.
        if (m_handle != nullptr) hid::Close(m_handle);
    }
    // Copying is removed so that two owners can never close the same handle twice.
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    hid::Handle get() const { return m_handle; }

private:
    // Set only by the constructor and never reset, so the destructor closes exactly what Open
    // gave.
    hid::Handle m_handle;
};

} // namespace

TEST(HidrawEnumeration, ListsNodesInNumericOrderWithTheirSysfsIds)
{
    FakeHidraw bed;
    bed.Add(PinvaleNode(10));
    bed.Add(PinvaleNode(2));
    bed.Add(KeyboardNode(1));
    NodeSpec withoutNode = PinvaleNode(3);
    withoutNode.deviceNode = false;
    bed.Add(withoutNode);
    // The entry stays a symlink whose target is gone, like a device unplugged between listing the
    // class and reading its entry, and enumeration must skip it instead of failing.
    bed.AddVanishedEntry(5);
    ASSERT_TRUE(std::filesystem::is_symlink("/sys/class/hidraw/hidraw5"));

    std::vector<hid::InterfaceInfo> interfaces;
    // An empty filter lists every node that has a device node, whatever its IDs or strings.
    ASSERT_TRUE(hid::EnumerateInterfaces({}, interfaces));

    // Of the five entries added, hidraw1, hidraw2 and hidraw10 remain.
    ASSERT_EQ(interfaces.size(), 3u) << "hidraw3 (no device node) and hidraw5 (gone) must be passed over";
    // The order is numeric: a plain string sort would put hidraw10 before hidraw2.
    EXPECT_EQ(interfaces[0].path, "/dev/hidraw1");
    EXPECT_EQ(interfaces[1].path, "/dev/hidraw2");
    EXPECT_EQ(interfaces[2].path, "/dev/hidraw10");
    // knownIds is optional, and here it is filled from sysfs; the keyboard's IDs show that no ID
    // filter applied.
    ASSERT_TRUE(interfaces[0].knownIds);
    EXPECT_EQ(interfaces[0].knownIds->vendorId, 0x046D);
    EXPECT_EQ(interfaces[0].knownIds->productId, 0xC31C);
    ASSERT_TRUE(interfaces[2].knownIds);
    EXPECT_EQ(interfaces[2].knownIds->vendorId, 0x16C0);
    EXPECT_EQ(interfaces[2].knownIds->productId, 0x05DF);
    // The opens counter shows that the IDs were read without touching the device node.
    for (const unsigned number : {1u, 2u, 10u})
        EXPECT_EQ(bed.With(number, [](FakeDevice& device) { return device.opens; }), 0)
            << "enumeration must not open hidraw" << number;
}

// Only nodes whose sysfs IDs and USB strings pass the filter are listed, and
// none is opened to tell: opening one costs the kernel's 50 ms sleep.
TEST(HidrawEnumeration, FilterComparesSysfsIdsAndUsbStringsWithoutOpening)
{
    FakeHidraw bed;
    bed.Add(KeyboardNode(0));
    bed.Add(PinvaleNode(1));
    NodeSpec otherMaker = PinvaleNode(2);
    otherMaker.manufacturer = "someone@example.org";
    bed.Add(otherMaker);
    NodeSpec otherProduct = PinvaleNode(3);
    otherProduct.product = "Blinker";
    bed.Add(otherProduct);
    NodeSpec noUsbParent = PinvaleNode(4);
    noUsbParent.usbParent = false;
    bed.Add(noUsbParent);
    bed.Add(PinvaleNode(5));

    const hid::Attributes pinvaleIds{PINVALE_VENDOR_ID, PINVALE_PRODUCT_ID};
    // Each part of the filter that is present must match. hidraw0 fails on its IDs, hidraw2 and
    // hidraw3 on a string, and hidraw4 because with no USB parent there are no strings to compare.
    const hid::InterfaceFilter filter{pinvaleIds, std::string(PINVALE_MANUFACTURER), std::string(PINVALE_PRODUCT)};
    std::vector<hid::InterfaceInfo> interfaces;
    ASSERT_TRUE(hid::EnumerateInterfaces(filter, interfaces));
    std::vector<std::string> paths;
    for (const auto& info : interfaces) paths.push_back(info.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw5"}));

    // With both strings nullopt, only the IDs count, so hidraw4 passes even without a USB parent.
    const hid::InterfaceFilter idsOnly{pinvaleIds, std::nullopt, std::nullopt};
    ASSERT_TRUE(hid::EnumerateInterfaces(idsOnly, interfaces));
    // The vector still held the earlier two results, so the call replaces its output rather than
    // appending: 5 of the 6 nodes have the Pinvale IDs, all but the keyboard.
    EXPECT_EQ(interfaces.size(), 5u) << "without strings in the filter, every node with the IDs";
    for (unsigned number = 0; number <= 5; ++number)
        EXPECT_EQ(bed.With(number, [](FakeDevice& device) { return device.opens; }), 0) << "hidraw" << number;
}

TEST(HidrawEnumeration, EmptyWithoutHidrawClass)
{
    FakeHidraw bed;
    // Pre-filled with a stale entry to show that the call clears its output.
    std::vector<hid::InterfaceInfo> interfaces{{"/dev/stale", std::nullopt}};
    // A missing hidraw class counts as success with an empty list, not as a failure.
    EXPECT_TRUE(hid::EnumerateInterfaces({}, interfaces));
    EXPECT_TRUE(interfaces.empty());
}

TEST(HidrawHandle, DescriptorZeroIsAnOpenDevice)
{
    FakeHidraw bed;
    bed.Add(PinvaleNode(0));
    // A first use lets umockdev's thread and GLib make their lasting
    // descriptors now, not while descriptor 0 is free.
    hid::Handle warmUp = hid::Open("/dev/hidraw0");
    hid::Attributes warmUpAttributes;
    ASSERT_TRUE(hid::GetAttributes(warmUp, warmUpAttributes));
    hid::Close(warmUp);
    // Stdin is kept on another descriptor so it can be put back after the test has taken 0.
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);

    hid::Handle handle = nullptr;
    // The result is asserted only after stdin is restored, so a failed assertion cannot leave
    // descriptor 0 closed for later tests.
    const bool gotDescriptorZero = OpenOnDescriptorZero([&] { handle = hid::Open("/dev/hidraw0"); },
                                                        [&] { hid::Close(handle); });
    hid::Attributes attributes;
    // A handle built on descriptor 0 must still be non-null and usable, not mistaken for the
    // absent handle.
    const bool attributesRead = handle != nullptr && hid::GetAttributes(handle, attributes);
    if (handle != nullptr) hid::Close(handle);
    // F_GETFD fails with -1 on a descriptor that is not open, so this proves that Close released
    // descriptor 0.
    const bool closed = ::fcntl(0, F_GETFD) == -1;
    ::dup2(savedStdin, 0);
    ::close(savedStdin);

    ASSERT_TRUE(gotDescriptorZero) << "the test needs the device on descriptor 0";
    EXPECT_NE(handle, nullptr);
    EXPECT_TRUE(attributesRead);
    EXPECT_EQ(attributes.vendorId, 0x16C0);
    EXPECT_TRUE(closed);
}

TEST(HidrawHandle, NodeThatCannotBeOpenedGivesNoHandle)
{
    FakeHidraw bed;
    NodeSpec nodeSpec = PinvaleNode(0);
    nodeSpec.openable = false;
    bed.Add(nodeSpec);
    EXPECT_EQ(hid::Open("/dev/hidraw0"), nullptr);
    // No hidraw7 was added, so this covers a path that does not exist at all.
    EXPECT_EQ(hid::Open("/dev/hidraw7"), nullptr);
}

TEST(HidrawStrings, ComeFromTheUsbParentLessOnlyTheKernelsLineFeed)
{
    FakeHidraw bed;
    NodeSpec nodeSpec = PinvaleNode(0);
    // The kernel adds its own line feed, and only that one is removed; leading and trailing spaces
    // and the string's own line feed stay.
    nodeSpec.manufacturer = " spaced out \n"; // the file then ends in two line feeds
    nodeSpec.product = "Pinvale";
    bed.Add(nodeSpec);
    OpenHandle handle("/dev/hidraw0");
    ASSERT_NE(handle.get(), nullptr);

    std::string manufacturer;
    std::string product;
    ASSERT_TRUE(hid::GetManufacturerString(handle.get(), manufacturer));
    ASSERT_TRUE(hid::GetProductString(handle.get(), product));
    EXPECT_EQ(manufacturer, " spaced out \n");
    EXPECT_EQ(product, "Pinvale");
}

TEST(HidrawStrings, StayTheOpenedDevicesWhenAnotherTakesItsName)
{
    FakeHidraw bed;
    bed.Add(PinvaleNode(3));
    NodeSpec impostor = PinvaleNode(4);
    impostor.manufacturer = "impostor@example.invalid";
    impostor.product = "Impostor";
    bed.Add(impostor);
    OpenHandle handle("/dev/hidraw3");
    ASSERT_NE(handle.get(), nullptr);
    // After the open, the name hidraw3 now leads to the impostor's entry. The getters below must
    // follow the open handle's device, not look the path up again.
    bed.ReplaceEntry(3, 4);

    std::string text;
    ASSERT_TRUE(hid::GetManufacturerString(handle.get(), text));
    EXPECT_EQ(text, PINVALE_MANUFACTURER);
    ASSERT_TRUE(hid::GetProductString(handle.get(), text));
    EXPECT_EQ(text, "Pinvale");
    ASSERT_TRUE(hid::GetBusLocation(handle.get(), text));
    // hidraw3 sits on port 3 + 1 = 4, so "1-4" proves that the opened device answered and not the
    // impostor on port 5.
    EXPECT_EQ(text, "1-4");  // the fake puts hidrawN on port N + 1
}

TEST(HidrawHandle, OpenFailureSaysWhy)
{
    FakeHidraw bed;
    NodeSpec unopenable = PinvaleNode(2);
    unopenable.openable = false;
    bed.Add(unopenable);
    // A path that does not exist reports ENOENT with the strerror text after "open: ".
    EXPECT_EQ(hid::Open("/dev/hidraw9"), nullptr);
    EXPECT_EQ(hid::LastFailure().kind, hid::FailureKind::NotFound);
    EXPECT_EQ(hid::LastFailure().systemCode, ENOENT);
    EXPECT_STREQ(hid::LastFailure().detail, "open: No such file or directory");
    // The unopenable node is shown as a directory, so the type check refuses it before any open
    // and gives a description instead of an errno.
    EXPECT_EQ(hid::Open("/dev/hidraw2"), nullptr);
    EXPECT_EQ(hid::LastFailure().kind, hid::FailureKind::NotFound);
    EXPECT_STREQ(hid::LastFailure().detail, "not a Pinvale device: a directory");
}

// Opening some nodes acts (a watchdog starts counting, a tty becomes the
// controlling terminal), so a path is opened only once it is known to be a
// hidraw node.
TEST(HidrawHandle, OpensOnlyHidrawNodesAndSaysWhatAPathIsInstead)
{
    FakeHidraw bed;
    bed.AddOtherCharacterDevice("watchdog", "misc", 130);
    // An empty class name makes the detail say "no known class".
    bed.AddOtherCharacterDevice("mystery", "", 131);
    // umockdev shows every file under its /dev as a device node: these two
    // lie elsewhere.
    const std::filesystem::path folder = bed.DevPath("").parent_path() / "folder";
    const std::filesystem::path notes = bed.DevPath("").parent_path() / "notes";
    // The folder and file lie beside the fake /dev, so they are really a directory and a regular
    // file rather than shown as device nodes.
    std::filesystem::create_directory(folder);
    { std::ofstream(notes) << "text\n"; }
    struct Case {
        const char* path;
        const char* detail;
    };
    const Case cases[] = {
        {"/dev/watchdog", "not a Pinvale device: a character device of class misc"},
        {"/dev/mystery", "not a Pinvale device: a character device of no known class"},
        {folder.c_str(), "not a Pinvale device: a directory"},
        {notes.c_str(), "not a Pinvale device: a regular file"},
    };
    // Every refusal has the kind NotFound; only the detail tells what the path was instead.
    for (const Case& c : cases) {
        EXPECT_EQ(hid::Open(c.path), nullptr) << c.path;
        EXPECT_EQ(hid::LastFailure().kind, hid::FailureKind::NotFound) << c.path;
        EXPECT_STREQ(hid::LastFailure().detail, c.detail) << c.path;
    }
    // The open count proves that the type was decided from the path alone, without opening it.
    EXPECT_EQ(bed.OpensOfOtherNode("watchdog"), 0) << "the watchdog must never be opened";
    EXPECT_EQ(bed.OpensOfOtherNode("mystery"), 0);
}

// A udev rule's SYMLINK names a jig by its port; the link leads to the
// node's own sysfs directory, not to one named after the link.
TEST(HidrawHandle, LinkToANodeOpensThatNodesDevice)
{
    FakeHidraw bed;
    bed.Add(PinvaleNode(2));
    NodeSpec other = PinvaleNode(3);
    other.product = "Other";
    bed.Add(other);
    // The link points at hidraw2, while hidraw3 is a neighbour with a different product string
    // that a wrong resolution would show.
    bed.AddLink("pinvale-jig1", 2);

    OpenHandle handle("/dev/pinvale-jig1");
    ASSERT_NE(handle.get(), nullptr) << hid::LastFailure().detail;
    std::string text;
    ASSERT_TRUE(hid::GetProductString(handle.get(), text));
    EXPECT_EQ(text, "Pinvale");
    ASSERT_TRUE(hid::GetBusLocation(handle.get(), text));
    // Port 2 + 1 = 3 confirms hidraw2's USB device, not one named after the link.
    EXPECT_EQ(text, "1-3");  // the fake puts hidrawN on port N + 1
    hid::Attributes attributes;
    EXPECT_TRUE(hid::GetAttributes(handle.get(), attributes));
    // The node's own counter shows that opening through the link reached hidraw2's device exactly
    // once.
    EXPECT_EQ(bed.With(2, [](FakeDevice& d) { return d.opens; }), 1);
}

TEST(HidrawStrings, NoneWithoutUsbParentOrAttribute)
{
    FakeHidraw bed;
    NodeSpec virtualDevice = PinvaleNode(0);
    virtualDevice.usbParent = false;
    bed.Add(virtualDevice);
    NodeSpec noManufacturer = PinvaleNode(1);
    // The USB parent exists but lacks the manufacturer attribute, while its product string stays
    // in place.
    noManufacturer.manufacturer.reset();
    bed.Add(noManufacturer);
    NodeSpec bluetooth = PinvaleNode(2);
    bluetooth.bluetoothBehindUsbAdapter = true;
    bed.Add(bluetooth);

    OpenHandle virtualHandle("/dev/hidraw0");
    OpenHandle usbHandle("/dev/hidraw1");
    OpenHandle bluetoothHandle("/dev/hidraw2");
    ASSERT_NE(virtualHandle.get(), nullptr);
    ASSERT_NE(usbHandle.get(), nullptr);
    ASSERT_NE(bluetoothHandle.get(), nullptr);
    // The sentinel shows that a getter that fails leaves its output untouched.
    std::string text = "unchanged";
    EXPECT_FALSE(hid::GetManufacturerString(virtualHandle.get(), text));
    EXPECT_FALSE(hid::GetProductString(virtualHandle.get(), text));
    // The USB device above a Bluetooth device is its host adapter.
    EXPECT_FALSE(hid::GetManufacturerString(bluetoothHandle.get(), text));
    EXPECT_FALSE(hid::GetProductString(bluetoothHandle.get(), text));
    EXPECT_FALSE(hid::GetManufacturerString(usbHandle.get(), text));
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(hid::GetProductString(usbHandle.get(), text));
    EXPECT_EQ(text, "Pinvale");
    hid::Attributes attributes;
    // Even without a USB parent the IDs are readable, because they come through the open node.
    EXPECT_TRUE(hid::GetAttributes(virtualHandle.get(), attributes)) << "attributes come from the device itself";
}

TEST(HidrawFeatureLength, ComesFromTheDevicesDescriptor)
{
    struct Case {
        std::vector<std::uint8_t> descriptor;
        bool readable;
        std::uint16_t length;
    };
    std::vector<std::uint8_t> wide = PinvaleDescriptor();
    // Byte 15 holds Report Count. The length is that count plus the report ID byte: 8 gives 9, and
    // 64 gives 65.
    wide[15] = 64; // Report Count 64
    const std::vector<Case> cases = {
        {PinvaleDescriptor(), true, 9},
        {wide, true, 65},
        {KeyboardDescriptor(), true, 0},
        {{0x75, 0x08, 0x95}, false, 0}, // truncated item
        {{0xB4}, false, 0},             // Pop without Push
    };
    FakeHidraw bed;
    for (unsigned i = 0; i < cases.size(); ++i) {
        // Case i goes on hidraw i, so each descriptor gets its own node.
        NodeSpec nodeSpec = PinvaleNode(i);
        nodeSpec.descriptor = cases[i].descriptor;
        bed.Add(nodeSpec);
    }
    for (unsigned i = 0; i < cases.size(); ++i) {
        OpenHandle handle("/dev/hidraw" + std::to_string(i));
        ASSERT_NE(handle.get(), nullptr);
        // With the 1234 sentinel, a failure must leave the length unchanged, while success
        // overwrites it, even with 0.
        std::uint16_t length = 1234;
        EXPECT_EQ(hid::GetFeatureReportLength(handle.get(), length), cases[i].readable) << "case " << i;
        EXPECT_EQ(length, cases[i].readable ? cases[i].length : 1234) << "case " << i;
    }
}

TEST(HidrawFeature, SetAndGetMoveWholeReports)
{
    FakeHidraw bed;
    bed.Add(PinvaleNode(0));
    bed.With(0, [](FakeDevice& device) {
        device.firmware.SetMode(0x43);
        device.firmware.SetAnalog(2, 0xFFFF);
    });
    OpenHandle handle("/dev/hidraw0");
    ASSERT_NE(handle.get(), nullptr);

    // Byte 0 is the report ID, always 0 here, and byte 1 is the command; the whole 9-byte report
    // is sent.
    std::array<std::uint8_t, 9> report{0, 0x02, 0x0F}; // CMD_SET_DIRECTION, all outputs
    EXPECT_TRUE(hid::SetFeature(handle.get(), report.data(), report.size()));
    report = {0, 0x00, 0x05, 0x0F}; // CMD_WRITE_DATA 0101, all lines
    EXPECT_TRUE(hid::SetFeature(handle.get(), report.data(), report.size()));
    // Filling with 0xAA makes any byte the get did not write stand out; byte 0 is reset to report
    // ID 0.
    report.fill(0xAA);
    report[0] = 0;
    ASSERT_TRUE(hid::GetFeature(handle.get(), report.data(), report.size()));
    EXPECT_EQ(report[1], 0x43);
    EXPECT_EQ(report[2], 0x01);  // PB4 feeds ADC2 in mode 0x43: its level reads 0
    // Analog channel 2 set to 0xFFFF shows up as the two bytes 7 and 8.
    EXPECT_EQ(report[7], 0xFF);
    EXPECT_EQ(report[8], 0xFF);
    // The output levels hold 0x05, the write's value under its 0x0F mask.
    EXPECT_EQ(bed.With(0, [](FakeDevice& device) { return device.firmware.OutputLevels(); }), 0x05);
}

TEST(HidrawFeature, AnythingLessThanTheWholeReportIsAFailure)
{
    FakeHidraw bed;
    bed.Add(PinvaleNode(0));
    OpenHandle handle("/dev/hidraw0");
    ASSERT_NE(handle.get(), nullptr);
    // 20000 bytes exceeds what the 14-bit size field of a Linux ioctl number can encode (16383).
    std::vector<std::uint8_t> report(20000, 0);

    // The device answers 8 bytes; a longer get is a short reply.
    EXPECT_FALSE(hid::GetFeature(handle.get(), report.data(), 12));
    // A zero-length get fails rather than succeeding with nothing moved.
    EXPECT_FALSE(hid::GetFeature(handle.get(), report.data(), 0));
    EXPECT_FALSE(hid::SetFeature(handle.get(), report.data(), 0));
    EXPECT_FALSE(hid::SetFeature(handle.get(), report.data(), 1)); // the kernel refuses count < 2
    // Too long for the ioctl's size field: refused before any call.
    const int transfersBefore = bed.With(0, [](FakeDevice& device) { return device.featureSets + device.featureGets; });
    EXPECT_FALSE(hid::SetFeature(handle.get(), report.data(), report.size()));
    EXPECT_FALSE(hid::GetFeature(handle.get(), report.data(), report.size()));
    EXPECT_EQ(bed.With(0, [](FakeDevice& device) { return device.featureSets + device.featureGets; }), transfersBefore);
    // A stall (numbered report on a device without them) fails; the device stays usable.
    report[0] = 1;
    EXPECT_FALSE(hid::SetFeature(handle.get(), report.data(), 9));
    report[0] = 0;
    // After the stall, a normal get with ID 0 still works on the same handle.
    EXPECT_TRUE(hid::GetFeature(handle.get(), report.data(), 9));
}

TEST(HidrawFeature, UnpluggedDeviceFailsEveryCall)
{
    FakeHidraw bed;
    bed.Add(PinvaleNode(0));
    OpenHandle handle("/dev/hidraw0");
    ASSERT_NE(handle.get(), nullptr);
    // The unplug comes after a good open, as when a cable is pulled mid-session.
    bed.With(0, [](FakeDevice& device) { device.unplugged = true; });

    std::array<std::uint8_t, 9> report{};
    hid::Attributes attributes;
    std::uint16_t length = 0;
    EXPECT_FALSE(hid::SetFeature(handle.get(), report.data(), report.size()));
    EXPECT_FALSE(hid::GetFeature(handle.get(), report.data(), report.size()));
    // Unlike a missing USB parent, an unplug also makes attribute and length queries fail.
    EXPECT_FALSE(hid::GetAttributes(handle.get(), attributes));
    EXPECT_FALSE(hid::GetFeatureReportLength(handle.get(), length));
}

TEST(HidrawHandle, NullHandleFailsEveryCall)
{
    std::array<std::uint8_t, 9> report{};
    hid::Attributes attributes;
    std::uint16_t length = 0;
    std::string text;
    EXPECT_FALSE(hid::GetAttributes(nullptr, attributes));
    EXPECT_FALSE(hid::GetManufacturerString(nullptr, text));
    EXPECT_FALSE(hid::GetProductString(nullptr, text));
    EXPECT_FALSE(hid::GetFeatureReportLength(nullptr, length));
    EXPECT_FALSE(hid::SetFeature(nullptr, report.data(), report.size()));
    EXPECT_FALSE(hid::GetFeature(nullptr, report.data(), report.size()));
    // Close on nullptr must simply return; the test fails if it crashes.
    hid::Close(nullptr);
}
