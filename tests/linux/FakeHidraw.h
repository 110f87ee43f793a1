// A faked set of hidraw nodes for tests that run the Linux backend unchanged:
// umockdev redirects /sys and /dev into a temporary tree, and an ioctl handler
// (on umockdev's worker thread) answers for each node as a HID device would,
// with the Pinvale firmware model behind the feature reports.
#pragma once

#include "PinvaleFirmware.h"
#include "pinvale_identity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace pinvale::test {

// The Pinvale device's report descriptor: one 8-byte feature report, no ID.
std::vector<std::uint8_t> PinvaleDescriptor();
// A boot keyboard's report descriptor (input and output reports only).
std::vector<std::uint8_t> KeyboardDescriptor();

struct NodeSpec {
    unsigned number = 0;               // hidrawN
    std::uint16_t vendorId = PINVALE_VENDOR_ID;
    std::uint16_t productId = PINVALE_PRODUCT_ID;
    std::optional<std::string> manufacturer; // USB attribute, without the line feed
    std::optional<std::string> product;
    bool usbParent = true;             // false: a virtual HID device (like uhid)
    // A Bluetooth HID device whose host adapter is the USB device above it
    // (usbParent must be true): the USB strings are the adapter's.
    bool bluetoothBehindUsbAdapter = false;
    bool deviceNode = true;            // false: no /dev/hidrawN
    bool openable = true;              // false: /dev/hidrawN cannot be opened
    std::vector<std::uint8_t> descriptor = PinvaleDescriptor();
};

// A Pinvale device with the build's manufacturer string.
NodeSpec PinvaleNode(unsigned number);
// A USB keyboard (another vendor and product, no feature report).
NodeSpec KeyboardNode(unsigned number);

// What one faked device has seen, and its firmware.
struct FakeDevice {
    sim::PinvaleFirmware firmware;
    std::vector<std::uint8_t> descriptor;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int opens = 0;
    int featureSets = 0;
    int featureGets = 0;
    // Transfers answered before every later ioctl fails with ENODEV; -1 never.
    int transfersBeforeUnplug = -1;
    bool unplugged = false;
};

class FakeHidraw {
public:
    FakeHidraw();
    ~FakeHidraw();
    FakeHidraw(const FakeHidraw&) = delete;
    FakeHidraw& operator=(const FakeHidraw&) = delete;

    void Add(const NodeSpec& nodeSpec);
    // A class entry hidrawN whose device has gone: the link leads nowhere, as
    // when a device is unplugged while the class directory is being read.
    void AddVanishedEntry(unsigned number);
    // Points the class entry hidrawN at node M's device, as when N's device
    // is unplugged and another takes its name.
    void ReplaceEntry(unsigned number, unsigned by);
    // Where /dev/NAME lies in the faked tree, for a test to put a file there.
    std::filesystem::path DevPath(const std::string& name) const;
    // /dev/NAME as a symbolic link to node N, as a udev rule's SYMLINK makes it.
    void AddLink(const std::string& name, unsigned number);
    // /dev/NAME as a character device of another class (such as "misc" for
    // a watchdog), or, with an empty class, one that sysfs does not know.
    void AddOtherCharacterDevice(const std::string& name, const std::string& deviceClass, unsigned minor);
    // How often a node that is no hidraw node (AddOtherCharacterDevice) was opened.
    int OpensOfOtherNode(const std::string& name);

    // Runs `action` on node N's device while the ioctl handler is held off.
    template <typename Action>
    auto With(unsigned number, Action action)
    {
        std::lock_guard lock(m_mutex);
        return action(*m_devices.at(number));
    }

    // Handles the ioctl of one client; public for the C callback only.
    bool HandleIoctl(const std::string& devnode, void* client);
    void CountOpen(const std::string& devnode);

private:
    FakeDevice* DeviceFor(const std::string& devnode);

    UMockdevTestbed* m_testbed;
    UMockdevIoctlBase* m_handler;
    std::mutex m_mutex;
    std::map<unsigned, std::unique_ptr<FakeDevice>> m_devices;
    std::map<std::string, int> m_otherOpens;  // by device node path
};

// Number of open descriptors of this process that name a file, device node or
// directory: what the library opens. Sockets, pipes and event descriptors are
// left out; they are umockdev's and GLib's, made on their own threads at
// their own time (and umockdev never closes its socket for a failed open).
std::size_t OpenDescriptorCount();
// The count once it equals `expected`, or after a second if it never does:
// umockdev closes its side of a closed node on its own thread, a little later.
std::size_t SettledDescriptorCount(std::size_t expected);

// Runs `open` until the hidraw node it opens lands on descriptor 0, which the
// caller has closed, running `close` after each miss; false if it never does.
// umockdev's thread now and then takes a free descriptor for a moment, and
// that may be 0 just when the node is opened; descriptors that GLib and
// umockdev keep are made at the first use, which the caller has made before.
bool OpenOnDescriptorZero(const std::function<void()>& open, const std::function<void()>& close);

} // namespace pinvale::test
