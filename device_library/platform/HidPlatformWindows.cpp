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
// The exchange lock is a byte-range lock (LockFileEx) on a lock file per
// device interface path, which every handle on the device, in every program of
// every user, opens. Such a lock belongs to the file handle, not to a thread:
// a second handle is refused it even on the same thread, any thread may give
// it back (a value request may set on one thread and get on another), and the
// system drops it when the handle is closed, also when its program ends. How
// it is waited for and shared: TurnTakingLock.h.
#include "HidPlatform.h"
#include "HidPlatformWindowsTesting.h"
#include "TurnTakingLock.h"
#include "WindowsText.h"

#include <windows.h>
#include <setupapi.h>
#include <shlobj.h>
// The MinGW HID headers declare their functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cwchar>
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
    // The system's texts end in a period and a line break, which the error
    // number must not follow.
    text[text::WithoutClosingPunctuation(std::string_view(text, length)).size()] = '\0';
    return NoteFailure(kind.value_or(KindOfError(error)), static_cast<int>(error), "%s: %s (error %lu)", operation,
                       text[0] != '\0' ? text : "unknown error", static_cast<unsigned long>(error));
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

// One handle's open lock file: byte 0 is the exchange lock, byte 1 holds the
// waiters' shared announcements (both may lie past the end of the empty
// file). Calls on one handle never overlap. Closing gives the lock back
// first, so no path out of a handle leaves it held.
class ExchangeLockFile final : public TurnTakingLock {
public:
    explicit ExchangeLockFile(HANDLE file) : m_file(file) { Count(&ResourceCounts::lockFilesOpened); }
    ExchangeLockFile(ExchangeLockFile&& other) noexcept
        : TurnTakingLock(std::move(other)), m_file(std::exchange(other.m_file, INVALID_HANDLE_VALUE))
    {
    }
    ~ExchangeLockFile()
    {
        if (m_file == INVALID_HANDLE_VALUE) return;
        Release();
        CloseHandle(m_file);
        Count(&ResourceCounts::lockFilesClosed);
    }

private:
    static constexpr DWORD EXCHANGE_BYTE = 0;
    static constexpr DWORD ANNOUNCEMENT_BYTE = 1;

    Attempt TryByte(DWORD byte, DWORD flags)
    {
        OVERLAPPED at{};
        at.Offset = byte;
        if (LockFileEx(m_file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return Attempt::Taken;
        return GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::HeldElsewhere : Attempt::Failed;
    }
    void UnlockByte(DWORD byte)
    {
        OVERLAPPED at{};
        at.Offset = byte;
        UnlockFileEx(m_file, 0, 1, 0, &at);
    }

    Attempt TryLock() override { return TryByte(EXCHANGE_BYTE, LOCKFILE_EXCLUSIVE_LOCK); }
    void Unlock() override { UnlockByte(EXCHANGE_BYTE); }
    bool Announce(bool on) override
    {
        if (!on) UnlockByte(ANNOUNCEMENT_BYTE);
        return !on || TryByte(ANNOUNCEMENT_BYTE, 0) == Attempt::Taken;
    }
    // Any waiter's shared lock refuses an exclusive one; taken, it is given
    // straight back.
    bool WaiterAnnounced() override
    {
        if (TryByte(ANNOUNCEMENT_BYTE, LOCKFILE_EXCLUSIVE_LOCK) != Attempt::Taken) return true;
        UnlockByte(ANNOUNCEMENT_BYTE);
        return false;
    }
    bool NoteLockError() override { return NoteWindowsError("exchange lock"); }
    int BusyCode() const override { return ERROR_LOCK_VIOLATION; }

    HANDLE m_file;
};

// What a handle points to: the device file and the device's lock file.
struct OpenDevice {
    HANDLE file = nullptr;
    ExchangeLockFile lock;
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

// ProgramData is the folder Windows keeps for data that all users share:
// every user may create files and folders in it and in folders made there,
// and read every file, including another user's, and read access is all that
// LockFileEx needs. The system temp folder lets a user create files but not
// open another user's, and %TEMP% is each user's own. The folder is asked of
// the shell, not read from the environment, so that every program finds the
// same one whatever environment it was started with.
std::optional<std::wstring> ExchangeLockFolder()
{
    PWSTR programData = nullptr;
    std::optional<std::wstring> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData)))
        folder = std::wstring(programData) + L"\\Pinvale";
    // Freed whether the call succeeded or not.
    CoTaskMemFree(programData);
    return folder;
}

std::wstring ExchangeLockFileName(std::string_view path)
{
    // The system compares device paths without letter case. The 64-bit FNV-1a
    // hash of the lower-case path gives a name of hexadecimal digits, which
    // holds no separator and fits any path length; two paths that met on one
    // hash would merely share a lock.
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
        hash *= 0x100000001b3;
    }
    std::array<wchar_t, 32> name{};
    std::swprintf(name.data(), name.size(), L"exchange-%016llx.lock", static_cast<unsigned long long>(hash));
    return name.data();
}

namespace {
// Opens the lock file of a device interface path, making it and its folder
// when missing; notes why when it cannot. Lock files are never deleted: a
// program that deleted one could leave two others locking different files.
std::optional<ExchangeLockFile> OpenExchangeLockFile(std::string_view path)
{
    const std::optional<std::wstring> folder = ExchangeLockFolder();
    if (!folder)
        return NoteFailure(FailureKind::System, 0, "open: exchange lock: the system names no ProgramData folder"),
               std::nullopt;
    // Made by whichever program comes first; it inherits ProgramData's rights.
    if (!CreateDirectoryW(folder->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return NoteWindowsError("open: exchange lock folder", FailureKind::System), std::nullopt;
    // Every sharing mode, so that all handles of all programs hold it open at once.
    const std::wstring file = *folder + L'\\' + ExchangeLockFileName(path);
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return NoteWindowsError("open: exchange lock file"), std::nullopt;
    return ExchangeLockFile(handle);
}
} // namespace

bool LockExchangeWithin(Handle handle, std::chrono::milliseconds bound)
{
    if (handle == nullptr) return NoteFailure(FailureKind::Io, ERROR_INVALID_HANDLE, "exchange lock: no handle");
    return DeviceOf(handle)->lock.Acquire(bound);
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

const char* EmptySearchHint()
{
    return "";
}

Handle Open(const std::string& path)
{
    const std::wstring widePath = text::Utf16FromUtf8(path).value_or(std::wstring());
    if (widePath.empty()) return NoteFailure(FailureKind::NotFound, 0, "open: not a valid UTF-8 path"), nullptr;
    HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return windows::NoteWindowsError("open"), nullptr;
    // Every handle on this interface opens the same lock file; opening takes
    // no lock. Without its lock file a handle could not keep its exchanges
    // whole, so it is not handed out.
    std::optional<windows::ExchangeLockFile> lock = windows::OpenExchangeLockFile(path);
    if (!lock) {
        CloseHandle(file);
        return nullptr;
    }
    auto* device = new (std::nothrow) windows::OpenDevice{file, std::move(*lock)};
    if (device == nullptr) {
        CloseHandle(file);
        return NoteFailure(FailureKind::NoMemory, ERROR_NOT_ENOUGH_MEMORY, "open: out of memory"), nullptr;
    }
    windows::Count(&windows::ResourceCounts::handlesOpened);
    return device;
}

void Close(Handle handle)
{
    if (handle == nullptr) return;
    // Deleting the device, after its file is closed, gives the exchange lock
    // back and closes the lock file.
    std::unique_ptr<windows::OpenDevice> device(windows::DeviceOf(handle));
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
    return windows::LockExchangeWithin(handle, std::chrono::milliseconds(ExchangeLockWaitMs()));
}

void UnlockExchange(Handle handle)
{
    if (handle != nullptr) windows::DeviceOf(handle)->lock.Release();
}

} // namespace pinvale::hid
