// HID platform backend for Windows: SetupAPI lists the HID interfaces, HID.DLL
// reads attributes, strings and capabilities and moves feature reports, and
// the kernel opens and closes the device paths. Every record size comes from
// sizeof, so 32-bit and 64-bit builds both hand the platform what it demands.
//
// The list filters by the IDs that a device path carries, but not by the
// strings: Windows gives them only through an open handle, and opening a HID
// interface here starts nothing in the device and costs no sleep, unlike the
// first open of a Linux hidraw node. So the search keeps the order open,
// then attributes, then strings.
//
// The exchange lock is a named mutex per device interface path: every handle
// on the device, in every program of the session, waits on the same one, and
// Windows hands a mutex whose owner ended to the next waiter.
#include "HidPlatform.h"
#include "HidPlatformWindowsTesting.h"
#include "WindowsText.h"

#include <windows.h>
#include <setupapi.h>
// The MinGW HID headers declare their functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#if !defined(_WIN64)
// What the 32-bit platform demands in the records' size fields.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 6);
static_assert(sizeof(HIDD_ATTRIBUTES) == 12);
#endif

namespace pinvale::hid {
namespace windows {
namespace {

#if defined(PINVALE_HID_COUNTERS)
ResourceCounts counts;
void Count(long ResourceCounts::*counter) { ++(counts.*counter); }
#else
void Count(long ResourceCounts::*) {}
#endif

// A device information set, destroyed on every path out of the enumeration.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : m_set(set)
    {
        if (valid()) Count(&ResourceCounts::infoSetsCreated);
    }
    ~DeviceInfoSet()
    {
        if (!valid()) return;
        SetupDiDestroyDeviceInfoList(m_set);
        Count(&ResourceCounts::infoSetsDestroyed);
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

    bool valid() const { return m_set != INVALID_HANDLE_VALUE && m_set != nullptr; }
    HDEVINFO get() const { return m_set; }

private:
    HDEVINFO m_set;
};

struct PreparsedDataFree {
    void operator()(PHIDP_PREPARSED_DATA data) const
    {
        HidD_FreePreparsedData(data);
        Count(&ResourceCounts::preparsedDataFreed);
    }
};
using PreparsedData = std::unique_ptr<std::remove_pointer_t<PHIDP_PREPARSED_DATA>, PreparsedDataFree>;

FailureKind KindOfError(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: return FailureKind::Access;
    case ERROR_SHARING_VIOLATION: return FailureKind::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return FailureKind::NotFound;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST: return FailureKind::Gone;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return FailureKind::NoMemory;
    default: return FailureKind::Io;
    }
}

// Notes the calling thread's last Windows error with the system's text.
bool NoteWindowsError(const char* operation, std::optional<FailureKind> kind = std::nullopt)
{
    const DWORD error = GetLastError();
    char text[128] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        0, text, sizeof text, nullptr);
    // The system's texts end in a line break.
    for (DWORD end = length; end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'); --end) text[end - 1] = '\0';
    return NoteFailure(kind.value_or(KindOfError(error)), static_cast<int>(error), "%s: %s (error %lu)", operation,
                       length > 0 ? text : "unknown error", static_cast<unsigned long>(error));
}

// The device path of one interface: the detail record is asked for twice,
// first for its size, then into a heap buffer of exactly that size. Empty when
// the record cannot be read.
std::string ReadDevicePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& record)
{
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &record, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};

    // DWORD elements keep the record's size field aligned.
    const std::size_t elements = (required + sizeof(DWORD) - 1) / sizeof(DWORD);
    std::unique_ptr<DWORD[]> buffer(new (std::nothrow) DWORD[elements]());
    if (!buffer) return {};
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.get());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &record, detail, required, nullptr, nullptr)) return {};

    // The path is NUL-terminated within the record; never look beyond it.
    const std::size_t pathUnits =
        (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(WCHAR);
    const WCHAR* path = detail->DevicePath;
    const WCHAR* end = std::find(path, path + pathUnits, L'\0');
    if (end == path + pathUnits) return {};
    return text::Utf8FromUtf16(std::wstring_view(path, static_cast<std::size_t>(end - path))).value_or(std::string());
}

bool IdsMayMatch(const std::optional<Attributes>& ids, const InterfaceFilter& filter)
{
    return !ids || !filter.ids || (ids->vendorId == filter.ids->vendorId && ids->productId == filter.ids->productId);
}

bool ListInterfaces(const InterfaceFilter& filter, std::vector<InterfaceInfo>& interfaces)
{
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    DeviceInfoSet set(SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.valid()) return NoteWindowsError("listing HID interfaces", FailureKind::System);
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA record{};
        record.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
        if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidGuid, index, &record)) break;
        std::string path = ReadDevicePath(set.get(), record);
        // The path of a USB device names its IDs, so a search opens only
        // interfaces that may match, and a matching one that cannot be opened
        // is known to be a Pinvale device all the same.
        if (path.empty()) continue;
        std::optional<Attributes> ids = IdsFromDevicePath(path);
        if (IdsMayMatch(ids, filter)) interfaces.push_back(InterfaceInfo{std::move(path), ids});
    }
    return true;
}

// What a handle points to: the device file and the device's exchange lock.
// The mutex is owned by a thread: the lock is taken and let go on the thread
// that makes the calls on the handle, and a second handle on the same thread
// would take it again without waiting.
struct OpenDevice {
    HANDLE file = nullptr;
    HANDLE exchangeMutex = nullptr;
    bool locked = false;
};

OpenDevice* DeviceOf(Handle handle)
{
    return static_cast<OpenDevice*>(handle);
}

HANDLE FileOf(Handle handle)
{
    return handle != nullptr ? DeviceOf(handle)->file : INVALID_HANDLE_VALUE;
}

using StringQuery = BOOLEAN(NTAPI*)(HANDLE, PVOID, ULONG);

// One USB string into a 256-byte buffer (128 UTF-16 code units).
bool ReadDeviceString(Handle handle, StringQuery query, std::string& text)
{
    std::array<wchar_t, 128> buffer{};
    if (!query(FileOf(handle), buffer.data(), static_cast<ULONG>(sizeof(buffer))))
        return NoteWindowsError("string");
    if (!DecodeDeviceString(buffer.data(), buffer.size(), text))
        return NoteFailure(FailureKind::Io, 0, "string: not valid UTF-16");
    return true;
}

bool FitsUlong(std::size_t length)
{
    return length <= ULONG_MAX;
}


} // namespace

ResourceCounts CountedResources()
{
#if defined(PINVALE_HID_COUNTERS)
    return counts;
#else
    return {};
#endif
}

bool DecodeDeviceString(const wchar_t* buffer, std::size_t unitCount, std::string& text)
{
    const wchar_t* end = std::find(buffer, buffer + unitCount, L'\0');
    if (end == buffer + unitCount) return false;
    const std::size_t length = static_cast<std::size_t>(end - buffer);
    std::optional<std::string> utf8 = text::Utf8FromUtf16(std::wstring_view(buffer, length));
    if (!utf8) return false;
    text = std::move(*utf8);
    return true;
}

namespace {
// Four hexadecimal digits right after `key` (matched without letter case).
std::optional<std::uint16_t> HexAfter(std::string_view path, std::string_view key)
{
    for (std::size_t at = 0; at + key.size() + 4 <= path.size(); ++at) {
        bool matches = true;
        for (std::size_t i = 0; i < key.size() && matches; ++i)
            matches = std::tolower(static_cast<unsigned char>(path[at + i])) == key[i];
        if (!matches) continue;
        std::uint16_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(path[at + key.size() + i])));
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return std::nullopt;
            value = static_cast<std::uint16_t>(value * 16 + digit);
        }
        return value;
    }
    return std::nullopt;
}
} // namespace

std::optional<Attributes> IdsFromDevicePath(std::string_view path)
{
    const auto vendor = HexAfter(path, "vid_");
    const auto product = HexAfter(path, "pid_");
    if (!vendor || !product) return std::nullopt;
    return Attributes{*vendor, *product};
}

std::wstring ExchangeMutexName(std::string_view path)
{
    // A backslash separates a kernel object's namespace from its name, and
    // the system compares device paths without letter case.
    std::wstring name = L"Local\\pinvale-exchange-";
    for (const char c : path)
        name += c == '\\' ? L'#' : static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace windows

bool EnumerateInterfaces(const InterfaceFilter& filter, std::vector<InterfaceInfo>& interfaces)
{
    interfaces.clear();
    try {
        return windows::ListInterfaces(filter, interfaces);
    } catch (const std::bad_alloc&) {
        // Out of memory: no interface can be offered (the set is already destroyed).
        interfaces.clear();
        return NoteFailure(FailureKind::NoMemory, ERROR_NOT_ENOUGH_MEMORY, "listing HID interfaces: out of memory");
    }
}

Handle Open(const std::string& path)
{
    const std::wstring widePath = text::Utf16FromUtf8(path).value_or(std::wstring());
    if (widePath.empty()) return NoteFailure(FailureKind::NotFound, 0, "open: not a valid UTF-8 path"), nullptr;
    HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return windows::NoteWindowsError("open"), nullptr;
    // The path as given names the mutex, so every handle on this interface
    // meets on it; opening takes no ownership.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, windows::ExchangeMutexName(path).c_str());
    if (mutex == nullptr) {
        windows::NoteWindowsError("exchange lock");
        CloseHandle(file);
        return nullptr;
    }
    auto* device = new (std::nothrow) windows::OpenDevice{file, mutex, false};
    if (device == nullptr) {
        CloseHandle(mutex);
        CloseHandle(file);
        return NoteFailure(FailureKind::NoMemory, ERROR_NOT_ENOUGH_MEMORY, "open: out of memory"), nullptr;
    }
    windows::Count(&windows::ResourceCounts::handlesOpened);
    return device;
}

void Close(Handle handle)
{
    if (handle == nullptr) return;
    std::unique_ptr<windows::OpenDevice> device(windows::DeviceOf(handle));
    UnlockExchange(handle);
    CloseHandle(device->exchangeMutex);
    CloseHandle(device->file);
    windows::Count(&windows::ResourceCounts::handlesClosed);
}

bool GetAttributes(Handle handle, Attributes& attributes)
{
    HIDD_ATTRIBUTES record{};
    record.Size = sizeof(HIDD_ATTRIBUTES);
    if (!HidD_GetAttributes(windows::FileOf(handle), &record)) return windows::NoteWindowsError("attributes");
    attributes.vendorId = record.VendorID;
    attributes.productId = record.ProductID;
    return true;
}

bool GetManufacturerString(Handle handle, std::string& text)
{
    return windows::ReadDeviceString(handle, &HidD_GetManufacturerString, text);
}

bool GetProductString(Handle handle, std::string& text)
{
    return windows::ReadDeviceString(handle, &HidD_GetProductString, text);
}

bool GetSerialNumberString(Handle handle, std::string& text)
{
    return windows::ReadDeviceString(handle, &HidD_GetSerialNumberString, text);
}

bool GetBusLocation(Handle, std::string&)
{
    // HID.DLL tells no port; the device path is what tells devices apart here.
    return NoteFailure(FailureKind::Io, 0, "location: not known on this platform");
}

bool GetFeatureReportLength(Handle handle, std::uint16_t& length)
{
    PHIDP_PREPARSED_DATA raw = nullptr;
    if (!HidD_GetPreparsedData(windows::FileOf(handle), &raw) || raw == nullptr)
        return windows::NoteWindowsError("capabilities");
    windows::Count(&windows::ResourceCounts::preparsedDataObtained);
    const windows::PreparsedData data(raw);
    HIDP_CAPS caps{};
    if (HidP_GetCaps(data.get(), &caps) != HIDP_STATUS_SUCCESS)
        return NoteFailure(FailureKind::Io, 0, "capabilities: HidP_GetCaps failed");
    length = caps.FeatureReportByteLength;
    return true;
}

bool SetFeature(Handle handle, const std::uint8_t* report, std::size_t length)
{
    if (report == nullptr || !windows::FitsUlong(length))
        return NoteFailure(FailureKind::Io, 0, "set feature report: no buffer or a length out of range");
    // HidD_SetFeature only reads the buffer; its parameter is not const.
    return HidD_SetFeature(windows::FileOf(handle), const_cast<std::uint8_t*>(report),
                           static_cast<ULONG>(length)) != FALSE ||
           windows::NoteWindowsError("set feature report");
}

bool GetFeature(Handle handle, std::uint8_t* report, std::size_t length)
{
    if (report == nullptr || !windows::FitsUlong(length))
        return NoteFailure(FailureKind::Io, 0, "get feature report: no buffer or a length out of range");
    return HidD_GetFeature(windows::FileOf(handle), report, static_cast<ULONG>(length)) != FALSE ||
           windows::NoteWindowsError("get feature report");
}

bool LockExchange(Handle handle)
{
    if (handle == nullptr) return NoteFailure(FailureKind::Io, ERROR_INVALID_HANDLE, "exchange lock: no handle");
    windows::OpenDevice* device = windows::DeviceOf(handle);
    if (device->locked) return true;
    // An abandoned mutex (its owner ended while holding it) is ours now; the
    // exchange it interrupted is over, since its program is.
    switch (WaitForSingleObject(device->exchangeMutex, static_cast<DWORD>(EXCHANGE_LOCK_WAIT_MS))) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: device->locked = true; return true;
    case WAIT_TIMEOUT:
        return NoteFailure(FailureKind::Busy, WAIT_TIMEOUT,
                           "exchange lock: another program has held the device for over %d ms", EXCHANGE_LOCK_WAIT_MS);
    default: return windows::NoteWindowsError("exchange lock");
    }
}

void UnlockExchange(Handle handle)
{
    if (handle == nullptr) return;
    windows::OpenDevice* device = windows::DeviceOf(handle);
    if (!device->locked) return;
    ReleaseMutex(device->exchangeMutex);
    device->locked = false;
}

} // namespace pinvale::hid
