// HID platform on Linux: hidraw device nodes, found through sysfs.
//
// Interfaces are listed from /sys/class/hidraw without opening them; the IDs
// in each node's uevent and the strings of the USB device above it let the
// search skip every other device, which matters because the first open of a
// USB HID node makes the kernel sleep 50 ms, holding a lock that stalls every
// other hidraw transfer meanwhile. Strings come from the USB device above the
// node (sysfs caches them), the report length from the report descriptor, and
// reports travel through the hidraw feature ioctls. The exchange lock is an
// flock on the opened node (FlockExchangeLock.h).
#include "HidPlatform.h"

#include "FlockExchangeLock.h"
#include "LinuxCalls.h"
#include "ReportDescriptor.h"

#include <linux/hidraw.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <cstring>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace pinvale::hid {

namespace {

constexpr char HIDRAW_CLASS_DIR[] = "/sys/class/hidraw/";
constexpr char HIDRAW_PREFIX[] = "hidraw";
constexpr char DEVICE_DIR[] = "/dev/";
// Sysfs gives at most one page per attribute; this bounds a misbehaving file.
constexpr std::size_t MAX_ATTRIBUTE_SIZE = 64 * 1024;
// The feature ioctls carry the report length in the 14-bit size field.
constexpr std::size_t MAX_FEATURE_LENGTH = (1u << _IOC_SIZEBITS) - 1;

FailureKind OpenFailureKind(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return FailureKind::Access;
    case EBUSY: return FailureKind::Busy;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR: return FailureKind::NotFound;
    case ENOMEM: return FailureKind::NoMemory;
    default: return FailureKind::Io;
    }
}

// A call on an open node: a device that has gone says so in errno.
FailureKind CallFailureKind(int error)
{
    return error == ENODEV || error == ESHUTDOWN ? FailureKind::Gone : FailureKind::Io;
}

bool NoteCallFailure(const char* operation)
{
    return NoteErrno(operation, CallFailureKind(errno));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// What a handle points to: the descriptor (which may be 0, hence no bare
// descriptor in the handle), the node's own sysfs directory, resolved when
// it was opened (ClassDirectoryOf), and its exchange lock (destroyed before
// the descriptor it locks).
struct OpenNode {
    explicit OpenNode(int descriptor) : fd(descriptor), lock(descriptor) {}
    FileDescriptor fd;
    std::string classDirectory;
    FlockExchangeLock lock;
};

OpenNode* NodeOf(Handle handle)
{
    return static_cast<OpenNode*>(handle);
}

int DescriptorOf(Handle handle)
{
    return handle == nullptr ? -1 : NodeOf(handle)->fd.get();
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The whole content of a sysfs attribute; nothing when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string& path)
{
    FileDescriptor file(RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (file.get() < 0) return std::nullopt;
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t count = RetryOnInterrupt([&] { return ::read(file.get(), chunk, sizeof chunk); });
        if (count < 0) return std::nullopt;
        content.append(chunk, static_cast<std::size_t>(count));
        // Sysfs hands out an attribute whole in its first read, and a regular
        // file reads short only at its end: a read that did not fill the
        // chunk was the last, which spares the search a system call per node.
        if (static_cast<std::size_t>(count) < sizeof chunk) return content;
        if (content.size() > MAX_ATTRIBUTE_SIZE) return std::nullopt;
    }
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// The number N of an entry named hidrawN; nothing for any other name.
std::optional<unsigned> HidrawNumber(std::string_view name)
{
    const std::string_view prefix = HIDRAW_PREFIX;
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) return std::nullopt;
    unsigned number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

std::optional<std::uint16_t> ParseHex16(std::string_view text)
{
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 16);
    if (error != std::errc() || stop != end || text.empty() || value > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Vendor and product from a uevent line HID_ID=bbbb:vvvvvvvv:pppppppp.
std::optional<Attributes> IdsFromUevent(std::string_view uevent)
{
    constexpr std::string_view key = "HID_ID=";
    std::size_t start = 0;
    while (start < uevent.size()) {
        std::size_t end = uevent.find('\n', start);
        if (end == std::string_view::npos) end = uevent.size();
        const std::string_view line = uevent.substr(start, end - start);
        start = end + 1;
        if (line.substr(0, key.size()) != key) continue;
        const std::string_view value = line.substr(key.size());
        const std::size_t first = value.find(':');
        const std::size_t second = value.find(':', first == std::string_view::npos ? first : first + 1);
        if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
        const auto vendor = ParseHex16(value.substr(first + 1, second - first - 1));
        const auto product = ParseHex16(value.substr(second + 1));
        if (!vendor || !product) return std::nullopt;
        return Attributes{*vendor, *product};
    }
    return std::nullopt;
}

struct HidrawEntry {
    unsigned number;
    std::string name;
};

// The hidrawN entries of the class directory, hidraw2 before hidraw10. No
// class directory (hidraw not loaded) means no entries; false when it exists
// but cannot be read.
bool HidrawEntriesInOrder(std::vector<HidrawEntry>& entries)
{
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(HIDRAW_CLASS_DIR));
    if (!directory) return errno == ENOENT;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (const auto number = HidrawNumber(entry->d_name)) entries.push_back({*number, entry->d_name});
    }
    std::sort(entries.begin(), entries.end(),
              [](const HidrawEntry& a, const HidrawEntry& b) { return a.number < b.number; });
    return true;
}

// The USB device of a hidraw node: usbhid makes the USB interface the HID
// device's parent, and the interface's parent is the USB device that holds
// the strings. Nothing for HID devices on other buses (uhid, I2C, Bluetooth),
// also when one of their ancestors is a USB device, such as the USB adapter
// of a Bluetooth keyboard: those strings are not the device's own.
std::optional<std::string> UsbDeviceDirectory(const std::string& classDirectory)
{
    // "/.." on a sysfs link steps to the parent of the link's target.
    const std::string interface = classDirectory + "/device/..";
    if (!Exists(interface + "/bInterfaceClass")) return std::nullopt;
    std::string device = interface + "/..";
    if (!Exists(device + "/idVendor")) return std::nullopt;
    return device;
}

std::optional<std::string> UsbDeviceDirectoryOf(Handle handle)
{
    if (handle == nullptr) return std::nullopt;
    return UsbDeviceDirectory(NodeOf(handle)->classDirectory);
}

// A USB string attribute without the one line feed that the kernel appends.
std::optional<std::string> ReadUsbString(const std::string& usbDirectory, const char* attribute)
{
    auto content = ReadAttribute(usbDirectory + "/" + attribute);
    if (content && !content->empty() && content->back() == '\n') content->pop_back();
    return content;
}

bool ReadUsbString(Handle handle, const char* attribute, std::string& text)
{
    const auto directory = UsbDeviceDirectoryOf(handle);
    if (!directory) return NoteFailure(FailureKind::Io, 0, "%s: not a USB device", attribute);
    auto content = ReadUsbString(*directory, attribute);
    if (!content) return NoteFailure(FailureKind::Io, 0, "%s: no such USB attribute", attribute);
    text = std::move(*content);
    return true;
}

// Whether the strings of the USB device above a class entry may match the
// filter. They are the very attributes that the string reads of an open
// handle return, so an entry that fails here could never match once open.
bool StringsMayMatch(const std::string& classDirectory, const InterfaceFilter& filter)
{
    if (!filter.manufacturer && !filter.product) return true;
    const auto directory = UsbDeviceDirectory(classDirectory);
    if (!directory) return false;
    const auto matches = [&](const char* attribute, const std::optional<std::string>& wanted) {
        return !wanted || ReadUsbString(*directory, attribute) == wanted;
    };
    return matches("manufacturer", filter.manufacturer) && matches("product", filter.product);
}

// Reports with ID 0 are counted by hidraw with their ID byte, so a whole
// report gives exactly `length`.
bool FeatureIoctl(Handle handle, unsigned long request, void* report, std::size_t length)
{
    const char* operation = request == HIDIOCGFEATURE(length) ? "get feature report" : "set feature report";
    const int fd = DescriptorOf(handle);
    if (fd < 0 || report == nullptr || length == 0 || length > MAX_FEATURE_LENGTH)
        return NoteFailure(FailureKind::Io, EINVAL, "%s: no handle, no buffer or a length out of range", operation);
    const int result = RetryOnInterrupt([&] { return ::ioctl(fd, request, report); });
    if (result < 0) return NoteCallFailure(operation);
    if (static_cast<std::size_t>(result) != length)
        return NoteFailure(FailureKind::Io, 0, "%s: %d of %zu bytes moved", operation, result, length);
    return true;
}

// The sysfs directory of a character device, by its device number.
std::string CharDeviceEntry(dev_t device)
{
    return "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The sysfs class of a character device ("hidraw", "tty", "misc"); empty when
// sysfs does not know the number.
std::string ClassOf(dev_t device)
{
    char resolved[PATH_MAX];
    if (::realpath((CharDeviceEntry(device) + "/subsystem").c_str(), resolved) == nullptr) return {};
    const std::string_view full(resolved);
    return std::string(full.substr(full.rfind('/') + 1));
}

const char* FileTypeName(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a device node";
}

// Whether `path` (or what a link there leads to) is a hidraw node, told from
// its file type and its device's sysfs class before anything opens it:
// opening some character devices acts (a watchdog starts counting, a tty
// becomes the controlling terminal). Notes what the path is instead.
bool IsHidrawNode(const std::string& path, dev_t& device)
{
    struct stat status {};
    if (RetryOnInterrupt([&] { return ::stat(path.c_str(), &status); }) != 0)
        return NoteErrno("open", OpenFailureKind(errno));
    if (!S_ISCHR(status.st_mode))
        return NoteFailure(FailureKind::NotFound, 0, "not a Pinvale device: %s", FileTypeName(status.st_mode));
    const std::string deviceClass = ClassOf(status.st_rdev);
    if (deviceClass != HIDRAW_PREFIX) {
        return NoteFailure(FailureKind::NotFound, 0, "not a Pinvale device: a character device of %s%s",
                           deviceClass.empty() ? "no known class" : "class ", deviceClass.c_str());
    }
    device = status.st_rdev;
    return true;
}

// The sysfs directory of the opened node, from the descriptor's own device
// number, so that a link to the node (a udev symlink such as /dev/pinvale-jig1)
// leads to the same directory as the node. Resolved right after the open, the
// directory belongs to that one device (its HID device name carries the plug's
// sequence number): a later device that gets the same number never lends its
// strings to this handle, because when the device goes, its directory goes
// and string reads fail. Should the number be taken over between the open and
// this call, the descriptor is the gone device's, and the attribute ioctl that
// the search runs before any string fails.
std::optional<std::string> ClassDirectoryOf(int fd, dev_t expected)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || status.st_rdev != expected) return std::nullopt;
    char resolved[PATH_MAX];
    if (::realpath(CharDeviceEntry(status.st_rdev).c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

} // namespace

bool EnumerateInterfaces(const InterfaceFilter& filter, std::vector<InterfaceInfo>& interfaces)
{
    interfaces.clear();
    std::vector<HidrawEntry> entries;
    if (!HidrawEntriesInOrder(entries)) return NoteErrno("reading /sys/class/hidraw", FailureKind::System);
    for (const HidrawEntry& entry : entries) {
        const std::string classDirectory = HIDRAW_CLASS_DIR + entry.name;
        // An entry that went away since the listing, or that has no device
        // node, is passed over. The cheap test of the IDs comes first: most
        // entries end there.
        const auto uevent = ReadAttribute(classDirectory + "/device/uevent");
        if (!uevent) continue;
        const std::optional<Attributes> ids = IdsFromUevent(*uevent);
        if (!IdsMayMatch(ids, filter) || !StringsMayMatch(classDirectory, filter)) continue;
        std::string path = DEVICE_DIR + entry.name;
        if (Exists(path)) interfaces.push_back({std::move(path), ids});
    }
    return true;
}

const char* EmptySearchHint()
{
    return "";
}

Handle Open(const std::string& path)
{
    dev_t device = 0;
    if (!IsHidrawNode(path, device)) return nullptr;
    // O_NOCTTY: should the node have been replaced since the check, a tty
    // still never becomes this process's controlling terminal.
    const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return NoteErrno("open", OpenFailureKind(errno)), nullptr;
    // The handle owns the descriptor (which may be 0) until Close.
    auto node = std::make_unique<OpenNode>(fd);
    auto directory = ClassDirectoryOf(fd, device);
    if (!directory) return NoteFailure(FailureKind::NotFound, 0, "open: the hidraw node changed while it was opened"), nullptr;
    node->classDirectory = std::move(*directory);
    return node.release();
}

void Close(Handle handle)
{
    // Gives the exchange lock back, then closes the descriptor exactly once,
    // without retry on EINTR: Linux has released it either way.
    delete NodeOf(handle);
}

bool GetAttributes(Handle handle, Attributes& attributes)
{
    const int fd = DescriptorOf(handle);
    hidraw_devinfo info{};
    if (fd < 0) return NoteFailure(FailureKind::Io, EBADF, "attributes: no handle");
    if (RetryOnInterrupt([&] { return ::ioctl(fd, HIDIOCGRAWINFO, &info); }) < 0)
        return NoteCallFailure("attributes");
    attributes = {static_cast<std::uint16_t>(info.vendor), static_cast<std::uint16_t>(info.product)};
    return true;
}

bool GetManufacturerString(Handle handle, std::string& text)
{
    return ReadUsbString(handle, "manufacturer", text);
}

bool GetProductString(Handle handle, std::string& text)
{
    return ReadUsbString(handle, "product", text);
}

bool GetSerialNumberString(Handle handle, std::string& text)
{
    return ReadUsbString(handle, "serial", text);
}

// The USB device's directory name is its port chain ("1-1.4"): bus 1, port 1
// of the root hub, then port 4 of the hub there.
bool GetBusLocation(Handle handle, std::string& text)
{
    const auto directory = UsbDeviceDirectoryOf(handle);
    if (!directory) return NoteFailure(FailureKind::Io, 0, "location: not a USB device");
    char resolved[PATH_MAX];
    if (::realpath(directory->c_str(), resolved) == nullptr) return NoteErrno("location", FailureKind::Io);
    const std::string_view full(resolved);
    text = std::string(full.substr(full.rfind('/') + 1));
    return true;
}

bool GetFeatureReportLength(Handle handle, std::uint16_t& length)
{
    const int fd = DescriptorOf(handle);
    int size = 0;
    if (fd < 0) return NoteFailure(FailureKind::Io, EBADF, "report descriptor: no handle");
    if (RetryOnInterrupt([&] { return ::ioctl(fd, HIDIOCGRDESCSIZE, &size); }) < 0)
        return NoteCallFailure("report descriptor size");
    if (size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return NoteFailure(FailureKind::Io, 0, "report descriptor: size %d out of range", size);
    auto descriptor = std::make_unique<hidraw_report_descriptor>();
    descriptor->size = static_cast<std::uint32_t>(size);
    if (RetryOnInterrupt([&] { return ::ioctl(fd, HIDIOCGRDESC, descriptor.get()); }) < 0)
        return NoteCallFailure("report descriptor");
    const FeatureLengthResult result =
        ComputeFeatureReportLength(std::span<const std::uint8_t>(descriptor->value, static_cast<std::size_t>(size)));
    if (result.status != DescriptorStatus::Ok)
        return NoteFailure(FailureKind::Io, 0, "report descriptor: cannot be parsed");
    length = result.length;
    return true;
}

bool SetFeature(Handle handle, const std::uint8_t* report, std::size_t length)
{
    // HIDIOCSFEATURE is declared read-write but only reads the caller's buffer.
    return FeatureIoctl(handle, HIDIOCSFEATURE(length), const_cast<std::uint8_t*>(report), length);
}

bool GetFeature(Handle handle, std::uint8_t* report, std::size_t length)
{
    return FeatureIoctl(handle, HIDIOCGFEATURE(length), report, length);
}

bool LockExchange(Handle handle)
{
    OpenNode* node = NodeOf(handle);
    if (node == nullptr) return NoteFailure(FailureKind::Io, EBADF, "exchange lock: no handle");
    return node->lock.Acquire(std::chrono::milliseconds(ExchangeLockWaitMs()));
}

void UnlockExchange(Handle handle)
{
    if (OpenNode* node = NodeOf(handle)) node->lock.Release();
}

} // namespace pinvale::hid
