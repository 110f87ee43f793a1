/*
 * Fakes hidraw nodes for the Linux backend through umockdev. Add turns a NodeSpec into a umockdev
 * device record (a USB device and interface when there is one, then the HID device and its hidraw
 * class device), registers a FakeDevice, and attaches the shared ioctl handler to /dev/hidrawN.
 * umockdev's thread then calls OnHandleIoctl, which reaches HandleIoctl. HandleIoctl resolves the
 * argument buffer and lets Answer reply from the FakeDevice while m_mutex is held; feature reports
 * go on to the firmware model. Each client connection passes through CountOpen. An fstat
 * interposer gives opened nodes their own device number, and the descriptor helpers let tests
 * check for leaks.
 */
#include "FakeHidraw.h"

#include "PinvaleBuildConfig.h"

#include <umockdev.h>

#include <linux/hidraw.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <utility>

namespace pinvale::test {

// A copy of the firmware model's descriptor, so a test can change a NodeSpec's descriptor without
// touching the model.
std::vector<std::uint8_t> PinvaleDescriptor()
{
    const auto& descriptor = sim::PinvaleFirmware::REPORT_DESCRIPTOR;
    return {descriptor.begin(), descriptor.end()};
}

std::vector<std::uint8_t> KeyboardDescriptor()
{
    return {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                         // Generic Desktop, Keyboard
        0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, // modifier keys
        0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                         // Input (8 modifier bits)
        0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                         // Input (reserved byte)
        0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, // LEDs
        0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01,             // Output (LEDs, padding)
        0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,             // six key codes
        0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,             // Input (key array)
        0xC0,
    };
}

// Keeps NodeSpec's default Pinvale IDs and descriptor and sets only the USB strings.
NodeSpec PinvaleNode(unsigned number)
{
    NodeSpec nodeSpec;
    nodeSpec.number = number;
    nodeSpec.manufacturer = PINVALE_MANUFACTURER;
    nodeSpec.product = PINVALE_PRODUCT;
    return nodeSpec;
}

// Overrides the IDs, strings and descriptor, so the library sees a device that is not its own.
NodeSpec KeyboardNode(unsigned number)
{
    NodeSpec nodeSpec;
    nodeSpec.number = number;
    nodeSpec.vendorId = 0x046D;
    nodeSpec.productId = 0xC31C;
    nodeSpec.manufacturer = "Logitech";
    nodeSpec.product = "USB Keyboard";
    nodeSpec.descriptor = KeyboardDescriptor();
    return nodeSpec;
}

namespace {

// Two uppercase digits per byte with no separator, as umockdev's H: lines take it: {0x05, 0xA1}
// gives "05A1"; digits holds two characters and the terminator.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        text += digits;
    }
    return text;
}

// Zero-padded to four digits: 0x46D gives "046D".
std::string Hex4(std::uint16_t value)
{
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", value);
    return digits;
}

// Attribute values in a umockdev record: a line feed is written as \n.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    // A backslash is doubled as well, so a literal backslash is not taken as the start of an
    // escape.
    for (const char c : text) escaped += c == '\n' ? std::string("\\n") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

std::string Lower(std::string text)
{
    // Each char goes through unsigned char, because passing tolower a negative char is undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// umockdev's device record: the USB device and interface (when there is a USB
// parent), the HID device and its hidraw class device. Sysfs attributes end
// with the line feed the kernel appends.
std::string DeviceRecord(const NodeSpec& nodeSpec)
{
    // Bus 0005 is Bluetooth and 0003 is USB; the HID instance number is the node number plus one,
    // so node 0 gives "0003:VVVV:PPPP.0001".
    const std::string n = std::to_string(nodeSpec.number);
    const std::string bus = nodeSpec.bluetoothBehindUsbAdapter ? "0005" : "0003";
    const std::string hidName = bus + ":" + Hex4(nodeSpec.vendorId) + ":" + Hex4(nodeSpec.productId) + "." + Hex4(
        static_cast<std::uint16_t>(nodeSpec.number + 1));
    std::string parent;
    std::string record;
    if (nodeSpec.usbParent) {
        // Each node gets its own USB port, 1-(N+1), with interface 1.0 below it; a Bluetooth
        // device adds an hci0 host and a link below that interface, and its HID device hangs from
        // the link.
        const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(nodeSpec.number + 1);
        record += "P: " + usb + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
        // The kernel writes these IDs in lowercase; the escaped \n stands for its trailing line
        // feed, and the real line feed ends the record line.
        record += "A: idVendor=" + Lower(Hex4(nodeSpec.vendorId)) + "\\n\n";
        record += "A: idProduct=" + Lower(Hex4(nodeSpec.productId)) + "\\n\n";
        if (nodeSpec.manufacturer) record += "A: manufacturer=" + Escaped(*nodeSpec.manufacturer) + "\\n\n";
        if (nodeSpec.product) record += "A: product=" + Escaped(*nodeSpec.product) + "\\n\n";
        parent = usb + "/1-" + std::to_string(nodeSpec.number + 1) + ":1.0";
        record += "\nP: " + parent + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceClass=03\\n\n";
        if (nodeSpec.bluetoothBehindUsbAdapter) {
            parent += "/bluetooth/hci0";
            record += "\nP: " + parent + "\nE: SUBSYSTEM=bluetooth\nE: DEVTYPE=host\n";
            parent += "/hci0:256";
            record += "\nP: " + parent + "\nE: SUBSYSTEM=bluetooth\nE: DEVTYPE=link\n";
        }
    } else {
        // Without a USB parent the record begins at the HID device, under the virtual uhid path.
        parent = "/devices/virtual/misc/uhid";
    }
    const std::string hid = parent + "/" + hidName;
    // A blank line separates the devices in a record; it is needed only when a USB part comes
    // before.
    if (!record.empty()) record += "\n";
    record += "P: " + hid + "\nE: SUBSYSTEM=hid\n";
    // HID_ID pads the bus, vendor and product to eight digits each, as the kernel's uevent does.
    record += "E: HID_ID=" + bus + ":0000" + Hex4(nodeSpec.vendorId) + ":0000" + Hex4(nodeSpec.productId) + "\n";
    record += "H: report_descriptor=" + Hex(nodeSpec.descriptor) + "\n";
    record += "\nP: " + hid + "/hidraw/hidraw" + n + "\n";
    // Without deviceNode the class device has no N: or DEVNAME line, so no /dev/hidrawN appears.
    if (nodeSpec.deviceNode) record += "N: hidraw" + n + "\nE: DEVNAME=/dev/hidraw" + n + "\n";
    // The dev attribute's minor is N; the device link climbs from .../hidraw/hidrawN back to the
    // HID device directory.
    record += "E: SUBSYSTEM=hidraw\nA: dev=243:" + n + "\\n\nL: device=../../../" + hidName + "\n\n";
    return record;
}

unsigned NumberOf(const std::string& devnode)
{
    // The digits after the last "hidraw": "/dev/hidraw12" gives 12; stoul throws when no digits
    // follow.
    return static_cast<unsigned>(std::stoul(devnode.substr(devnode.rfind("hidraw") + 6)));
}

// self is the FakeHidraw given at g_signal_connect; HandleIoctl always returns true, so every
// ioctl on an attached node counts as answered here.
gboolean OnHandleIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    return static_cast<FakeHidraw*>(self)->HandleIoctl(devnode, client) ? TRUE : FALSE;
}

void OnClientConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
{
    static_cast<FakeHidraw*>(self)->CountOpen(umockdev_ioctl_client_get_devnode(client));
}

// result is what the faked ioctl returns, and error is the errno that goes with a result of -1.
struct Reply {
    long result;
    int error;
};

// A feature transfer as usbhid does it for report ID 0: byte 0 stays on the
// host, the rest is the wire report, and the result counts the ID byte.
Reply FeatureTransfer(FakeDevice& device, bool set, std::span<std::uint8_t> report)
{
    // The countdown is checked before the transfer is counted: with 2, two transfers pass and the
    // third finds 0, marks the device unplugged and fails with ENODEV, as does every later ioctl;
    // -1 never reaches 0.
    if (device.transfersBeforeUnplug == 0) device.unplugged = true;
    if (device.unplugged) return {-1, ENODEV};
    if (device.transfersBeforeUnplug > 0) --device.transfersBeforeUnplug;
    // The smallest buffer is the ID byte and one payload byte.
    if (report.size() < 2) return {-1, EINVAL};
    if (report[0] != 0) return {-1, EPIPE}; // the device has no numbered reports
    // Bytes beyond 1 + WIRE_REPORT_SIZE never reach the firmware. A set still reports the whole
    // buffer as written, while a get reports the payload plus the ID byte.
    const auto payload = report.subspan(1, std::min(report.size() - 1, sim::PinvaleFirmware::WIRE_REPORT_SIZE));
    if (set) {
        ++device.featureSets;
        device.firmware.OnSetReport(payload);
        return {static_cast<long>(report.size()), 0};
    }
    ++device.featureGets;
    device.firmware.OnGetReport(payload);
    return {static_cast<long>(payload.size() + 1), 0};
}

Reply Answer(FakeDevice& device, unsigned long request, std::span<std::uint8_t> data)
{
    if (device.unplugged) return {-1, ENODEV};
    if (request == HIDIOCGRAWINFO) {
        // Always BUS_USB, since FakeDevice keeps only the descriptor and the IDs, not the
        // Bluetooth flag.
        hidraw_devinfo info{BUS_USB, static_cast<__s16>(device.vendorId), static_cast<__s16>(device.productId)};
        std::memcpy(data.data(), &info, sizeof info);
        return {0, 0};
    }
    if (request == HIDIOCGRDESCSIZE) {
        const int size = static_cast<int>(device.descriptor.size());
        std::memcpy(data.data(), &size, sizeof size);
        return {0, 0};
    }
    if (request == HIDIOCGRDESC) {
        hidraw_report_descriptor descriptor{};
        // The caller's structure is read first to learn how many bytes it asks for: more than the
        // stored descriptor fails with EINVAL, and fewer copies a prefix.
        std::memcpy(&descriptor, data.data(), sizeof descriptor);
        if (descriptor.size > device.descriptor.size()) return {-1, EINVAL};
        std::copy_n(device.descriptor.begin(), descriptor.size, descriptor.value);
        std::memcpy(data.data(), &descriptor, sizeof descriptor);
        return {0, 0};
    }
    // The feature ioctls carry the buffer length in their size field, so they are matched by type,
    // direction and number; HIDIOCSFEATURE(0) and HIDIOCGFEATURE(0) serve only for their numbers.
    const bool feature = _IOC_TYPE(request) == 'H' && _IOC_DIR(request) == (_IOC_READ | _IOC_WRITE);
    if (feature && _IOC_NR(request) == _IOC_NR(HIDIOCSFEATURE(0))) return FeatureTransfer(device, true, data);
    if (feature && _IOC_NR(request) == _IOC_NR(HIDIOCGFEATURE(0))) return FeatureTransfer(device, false, data);
    // Any other request fails with ENOTTY, as an unsupported ioctl does.
    return {-1, ENOTTY};
}

} // namespace

// Both signals take this object as user data, so it must outlive every client of the handler.
FakeHidraw::FakeHidraw() : m_testbed(umockdev_testbed_new()), m_handler(umockdev_ioctl_base_new())
{
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(OnHandleIoctl), this);
    g_signal_connect(m_handler, "client-connected", G_CALLBACK(OnClientConnected), this);
}

FakeHidraw::~FakeHidraw()
{
    g_object_unref(m_testbed);
    g_object_unref(m_handler);
}

void FakeHidraw::Add(const NodeSpec& nodeSpec)
{
    // The device is entered under the mutex because the handler thread reads m_devices; adding a
    // number again replaces the earlier FakeDevice and its counts.
    auto device = std::make_unique<FakeDevice>();
    device->descriptor = nodeSpec.descriptor;
    device->vendorId = nodeSpec.vendorId;
    device->productId = nodeSpec.productId;
    {
        std::lock_guard lock(m_mutex);
        m_devices[nodeSpec.number] = std::move(device);
    }
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, DeviceRecord(nodeSpec).c_str(), &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev record rejected: " + message);
    }
    const std::string devnode = "/dev/hidraw" + std::to_string(nodeSpec.number);
    // A node without a device node exists only in sysfs, so there is nothing to attach.
    if (!nodeSpec.deviceNode) return;
    if (!nodeSpec.openable) {
        // A directory in the node's place: open(O_RDWR) fails with EISDIR even for root.
        gchar* root = umockdev_testbed_get_root_dir(m_testbed);
        // substr(1) drops the leading slash so that the path joins under the testbed root instead
        // of replacing it.
        const std::filesystem::path node = std::filesystem::path(root) / devnode.substr(1);
        g_free(root);
        std::filesystem::remove(node);
        std::filesystem::create_directory(node);
        return;
    }
    if (!umockdev_testbed_attach_ioctl(m_testbed, devnode.c_str(), m_handler, &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev could not attach to " + devnode + ": " + message);
    }
}

void FakeHidraw::AddVanishedEntry(unsigned number)
{
    // The class link leads to a devices/gone path that is never created, so following it fails.
    gchar* sys = umockdev_testbed_get_sys_dir(m_testbed);
    const std::filesystem::path classDirectory = std::filesystem::path(sys) / "class" / "hidraw";
    g_free(sys);
    const std::string name = "hidraw" + std::to_string(number);
    std::filesystem::create_directories(classDirectory);
    std::filesystem::create_directory_symlink("../../devices/gone/" + name, classDirectory / name);
}

namespace {

std::filesystem::path DevDirectory(UMockdevTestbed* testbed)
{
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    const std::filesystem::path dev = std::filesystem::path(root) / "dev";
    g_free(root);
    return dev;
}

} // namespace

std::filesystem::path FakeHidraw::DevPath(const std::string& name) const
{
    return DevDirectory(m_testbed) / name;
}

// umockdev's stat() wrapper gives a node under /dev the device number that
// its dev/.node/NAME link names, and its open() wrapper connects a node to
// its ioctl handler through the socket ioctl/dev/NAME: a link made here gets
// both, as the kernel makes a link lead to the node itself.
void FakeHidraw::AddLink(const std::string& name, unsigned number)
{
    // The .node link gets the same target as node N's, so stat reports N's device number for the
    // alias, and the ioctl link routes its opens to N's handler.
    const std::filesystem::path dev = DevDirectory(m_testbed);
    const std::string node = "hidraw" + std::to_string(number);
    std::filesystem::create_symlink(node, dev / name);
    std::filesystem::create_symlink(std::filesystem::read_symlink(dev / ".node" / node), dev / ".node" / name);
    std::filesystem::create_symlink(node, dev.parent_path() / "ioctl" / "dev" / name);
}

void FakeHidraw::AddOtherCharacterDevice(const std::string& name, const std::string& deviceClass, unsigned minor)
{
    // The device number is major 10 with the given minor; without a class the record still says
    // misc, but the dev/char entry is then removed below.
    const std::string number = "10:" + std::to_string(minor);
    const std::string subsystem = deviceClass.empty() ? std::string("misc") : deviceClass;
    const std::string record = "P: /devices/virtual/" + subsystem + "/" + name + "\nN: " + name + "\nE: DEVNAME=/dev/" +
                               name + "\nE: SUBSYSTEM=" + subsystem + "\nA: dev=" + number + "\\n\n";
    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, record.c_str(), &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev record rejected: " + message);
    }
    // Without the link from the device number to the device, sysfs knows no
    // class for the number.
    if (deviceClass.empty()) {
        gchar* sys = umockdev_testbed_get_sys_dir(m_testbed);
        std::filesystem::remove(std::filesystem::path(sys) / "dev" / "char" / number);
        g_free(sys);
    }
    // Attached so that an open of it is seen (and counted); it answers no ioctl.
    const std::string devnode = "/dev/" + name;
    {
        std::lock_guard lock(m_mutex);
        // Registered before attaching, so CountOpen already counts the first open;
        // OpensOfOtherNode throws for a name that was never added.
        m_otherOpens[devnode] = 0;
    }
    // DeviceFor finds no FakeDevice for this node, so HandleIoctl leaves its reply at EFAULT and
    // every ioctl on it fails.
    if (!umockdev_testbed_attach_ioctl(m_testbed, devnode.c_str(), m_handler, &error)) {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev could not attach to " + devnode + ": " + message);
    }
}

int FakeHidraw::OpensOfOtherNode(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    return m_otherOpens.at("/dev/" + name);
}

void FakeHidraw::ReplaceEntry(unsigned number, unsigned by)
{
    gchar* sys = umockdev_testbed_get_sys_dir(m_testbed);
    const std::filesystem::path classDirectory = std::filesystem::path(sys) / "class" / "hidraw";
    g_free(sys);
    const std::filesystem::path entry = classDirectory / ("hidraw" + std::to_string(number));
    // The entry for `by` must exist, or read_symlink throws before the old entry is removed.
    const std::filesystem::path target = std::filesystem::read_symlink(classDirectory / ("hidraw" + std::to_string(by)));
    std::filesystem::remove(entry);
    std::filesystem::create_directory_symlink(target, entry);
}

FakeDevice* FakeHidraw::DeviceFor(const std::string& devnode)
{
    // Nodes outside /dev/hidraw, such as the other character devices, have no FakeDevice and give
    // null.
    if (devnode.rfind("/dev/hidraw", 0) != 0) return nullptr;
    const auto found = m_devices.find(NumberOf(devnode));
    return found == m_devices.end() ? nullptr : found->second.get();
}

void FakeHidraw::CountOpen(const std::string& devnode)
{
    std::lock_guard lock(m_mutex);
    if (FakeDevice* device = DeviceFor(devnode)) ++device->opens;
    // One connection can count toward both maps only if a path lies in both; hidraw nodes and
    // other nodes are kept apart by name.
    const auto other = m_otherOpens.find(devnode);
    if (other != m_otherOpens.end()) ++other->second;
}

bool FakeHidraw::HandleIoctl(const std::string& devnode, void* client)
{
    auto* ioctlClient = static_cast<UMockdevIoctlClient*>(client);
    const unsigned long request = umockdev_ioctl_client_get_request(ioctlClient);
    GError* error = nullptr;
    // The argument is resolved for the size encoded in the request; when that fails, the error is
    // dropped and the reply stays at EFAULT.
    UMockdevIoctlData* data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(ioctlClient), 0, _IOC_SIZE(request), &error);
    g_clear_error(&error);
    Reply reply{-1, EFAULT};
    if (data != nullptr) {
        std::lock_guard lock(m_mutex);
        if (FakeDevice* device = DeviceFor(devnode))
            reply = Answer(*device, request,
                           std::span<std::uint8_t>(data->data, static_cast<std::size_t>(data->data_len)));
    }
    // The reply is completed first and the resolved data released after it.
    umockdev_ioctl_client_complete(ioctlClient, reply.result, reply.error);
    if (data != nullptr) g_object_unref(data);
    return true;
}

} // namespace pinvale::test

// umockdev 0.17 answers the ioctls of a node through a pseudo-terminal and
// wraps stat() but not fstat(): fstat on an opened node gives the
// pseudo-terminal's number. umockdev keeps which device number each of its
// pseudo-terminals stands for in dev/.ptymap; this gives fstat that number,
// as the kernel gives the node's own.
extern "C" __attribute__((visibility("default"))) int fstat(int fd, struct stat* status)
{
    using Fstat = int (*)(int, struct stat*);
    // Looked up once through RTLD_NEXT, so that every call reaches the next fstat in the library
    // chain rather than this one.
    static const Fstat real = reinterpret_cast<Fstat>(::dlsym(RTLD_NEXT, "fstat"));
    const int result = real(fd, status);
    const char* root = std::getenv("UMOCKDEV_DIR");
    // Only a successful fstat of a character device while umockdev is active (UMOCKDEV_DIR set) is
    // adjusted.
    if (result != 0 || root == nullptr || !S_ISCHR(status->st_mode)) return result;
    // The pseudo-terminal's minor picks the map entry: minor 3 reads dev/.ptymap/_dev_pts_3, whose
    // link target is "major:minor".
    const std::string map = std::string(root) + "/dev/.ptymap/_dev_pts_" + std::to_string(minor(status->st_rdev));
    char target[32] = {};
    // readlink writes no terminator; the zeroed buffer, read to one byte short of its size, keeps
    // one.
    if (::readlink(map.c_str(), target, sizeof target - 1) <= 0) return result;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    // st_rdev is changed only when both numbers parse; otherwise the pseudo-terminal's number
    // stays.
    if (std::sscanf(target, "%u:%u", &deviceMajor, &deviceMinor) == 2) status->st_rdev = makedev(deviceMajor, deviceMinor);
    return result;
}

namespace pinvale::test {

std::size_t OpenDescriptorCount()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // Links to files, directories and device nodes start with '/'; sockets, pipes and event
        // descriptors read as names such as "socket:[...]", and a failed read gives an empty
        // target, so all of these are skipped.
        if (!target.empty() && target.front() == '/') ++count;
    }
    return count;
}

std::size_t SettledDescriptorCount(std::size_t expected)
{
    std::size_t count = OpenDescriptorCount();
    // At most 100 retries 10 ms apart, about one second, before the last count is returned as it
    // is.
    for (int attempt = 0; attempt < 100 && count != expected; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = OpenDescriptorCount();
    }
    return count;
}

bool OpenOnDescriptorZero(const std::function<void()>& open, const std::function<void()>& close)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        open();
        hidraw_devinfo info{};
        // The ioctl succeeds only if descriptor 0 now is the opened hidraw node; anything else
        // that took 0 makes it fail.
        if (::ioctl(0, HIDIOCGRAWINFO, &info) == 0) return true;
        close();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace pinvale::test
