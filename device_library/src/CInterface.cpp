// The C interface (pinvale.h): device list, open by ID or path, commands and
// error codes, on the same search and platform backend as CMorvikPinvale.
#include "pinvale.h"

#include "DeviceSearch.h"
#include "HidPlatform.h"
#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace pinvale;

// The header's numbers are the protocol's: a change on either side breaks the build.
static_assert(PINVALE_ANY_ID == ANY_DEVICE_ID);
static_assert(PINVALE_LINE_PB5 == LINE_PB5 && PINVALE_LINE_PB4 == LINE_PB4 && PINVALE_LINE_PB3 == LINE_PB3 &&
              PINVALE_LINE_PB0 == LINE_PB0 && PINVALE_ALL_LINES == ALL_LINES);
static_assert(PINVALE_MODE_D4A0 == CMD_MODE_D4A0 && PINVALE_MODE_D3A1 == CMD_MODE_D3A1 &&
              PINVALE_MODE_D2A2 == CMD_MODE_D2A2 && PINVALE_MODE_D1A3 == CMD_MODE_D1A3);

namespace {

constexpr std::size_t DETAIL_SIZE = 512;

void FormatDetail(char* detail, const char* format, std::va_list arguments)
{
    std::vsnprintf(detail, DETAIL_SIZE, format, arguments);
}

// The detail of this thread's last failed list or open, and of calls that
// were given no handle.
char* ThreadDetail()
{
    thread_local char detail[DETAIL_SIZE] = {};
    return detail;
}

} // namespace

struct pinvale_device {
    search::OwnedHandle handle;
    std::string path;
    // One report buffer per handle, taken at open: commands allocate nothing.
    std::vector<std::uint8_t> report;
    pinvale_report_callback callback = nullptr;
    void* context = nullptr;
    // Mutable: a call that only reads the handle still leaves its detail.
    mutable char lastError[DETAIL_SIZE] = {};
};

namespace {

struct ErrorInfo {
    int code;
    const char* name;
    const char* text;
};

constexpr ErrorInfo ERRORS[] = {
    {PINVALE_SUCCESS, "PINVALE_SUCCESS", "success"},
    {PINVALE_ERROR_NOT_FOUND, "PINVALE_ERROR_NOT_FOUND", "no such Pinvale device"},
    {PINVALE_ERROR_ACCESS, "PINVALE_ERROR_ACCESS", "access denied"},
    {PINVALE_ERROR_BUSY, "PINVALE_ERROR_BUSY", "device busy"},
    {PINVALE_ERROR_NO_DEVICE, "PINVALE_ERROR_NO_DEVICE", "device unplugged"},
    {PINVALE_ERROR_IO, "PINVALE_ERROR_IO", "transfer failed"},
    {PINVALE_ERROR_INVALID_PARAM, "PINVALE_ERROR_INVALID_PARAM", "invalid argument"},
    {PINVALE_ERROR_NO_MEM, "PINVALE_ERROR_NO_MEM", "out of memory"},
    {PINVALE_ERROR_SYSTEM, "PINVALE_ERROR_SYSTEM", "the system's device list could not be read"},
    {PINVALE_ERROR_NOT_SUPPORTED, "PINVALE_ERROR_NOT_SUPPORTED", "device report too short to use"},
};

const ErrorInfo* FindError(int code)
{
    for (const ErrorInfo& error : ERRORS) {
        if (error.code == code) return &error;
    }
    return nullptr;
}

int CodeOf(hid::FailureKind kind)
{
    switch (kind) {
    case hid::FailureKind::NotFound: return PINVALE_ERROR_NOT_FOUND;
    case hid::FailureKind::Access: return PINVALE_ERROR_ACCESS;
    case hid::FailureKind::Busy: return PINVALE_ERROR_BUSY;
    case hid::FailureKind::Gone: return PINVALE_ERROR_NO_DEVICE;
    case hid::FailureKind::Io: return PINVALE_ERROR_IO;
    case hid::FailureKind::NoMemory: return PINVALE_ERROR_NO_MEM;
    case hid::FailureKind::System: return PINVALE_ERROR_SYSTEM;
    }
    return PINVALE_ERROR_IO;
}

// Records the detail of a failure on the handle, or for the thread when there
// is none, and returns the code.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int Fail(pinvale_device* device, int code, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    FormatDetail(device != nullptr ? device->lastError : ThreadDetail(), format, arguments);
    va_end(arguments);
    return code;
}

// A failure that a platform call noted, on the interface at `path`.
int FailFromPlatform(pinvale_device* device, const std::string& path, const hid::Failure& failure)
{
    return Fail(device, CodeOf(failure.kind), "%s: %s", path.c_str(), failure.detail);
}

int Succeed(const pinvale_device* device)
{
    device->lastError[0] = '\0';
    return PINVALE_SUCCESS;
}

// A list or open leaves this thread's detail empty when it succeeds, also
// after it passed over devices that it could not use on the way.
int ThreadResult(int result)
{
    if (result >= 0) ThreadDetail()[0] = '\0';
    return result;
}

// One transfer of the handle's report buffer, shown to the report callback.
int Transfer(pinvale_device* device, int kind)
{
    std::uint8_t* report = device->report.data();
    const std::size_t length = device->report.size();
    const bool moved = kind == PINVALE_REPORT_SET ? hid::SetFeature(device->handle.get(), report, length)
                                                  : hid::GetFeature(device->handle.get(), report, length);
    const int result = moved ? PINVALE_SUCCESS : FailFromPlatform(device, device->path, hid::LastFailure());
    if (device->callback != nullptr)
        device->callback(device->context, kind, report, static_cast<int>(length), result);
    return result;
}

int SendReport(pinvale_device* device)
{
    const int result = Transfer(device, PINVALE_REPORT_SET);
    return result == PINVALE_SUCCESS ? Succeed(device) : result;
}

// A value request: the byte (0 to 255) or the first transfer's error code.
int RequestByte(pinvale_device* device, std::uint8_t command)
{
    int error = PINVALE_SUCCESS;
    auto transfer = [&](int kind) {
        const int result = Transfer(device, kind);
        if (error == PINVALE_SUCCESS) error = result;
        return result == PINVALE_SUCCESS;
    };
    const auto value = RequestValue(
        device->report.data(), device->report.size(), command,
        [&](std::uint8_t*) { return transfer(PINVALE_REPORT_SET); },
        [&](std::uint8_t*) { return transfer(PINVALE_REPORT_GET); });
    if (!value) return error;
    Succeed(device);
    return *value;
}

// Takes over an open Pinvale device: learns its report length (kept in
// lengthRead when given, also one too short) and takes its report buffer.
// Nothing and a thread detail when it cannot be used.
pinvale_device* Adopt(const std::string& path, search::OwnedHandle handle, int& code,
                      std::uint16_t* lengthRead = nullptr)
{
    std::uint16_t length = 0;
    const bool lengthKnown = hid::GetFeatureReportLength(handle.get(), length);
    if (lengthKnown && lengthRead != nullptr) *lengthRead = length;
    if (!lengthKnown) {
        // A device that went away meanwhile says so; any other says it cannot be used.
        const hid::Failure& failure = hid::LastFailure();
        const int reason =
            failure.kind == hid::FailureKind::Gone ? PINVALE_ERROR_NO_DEVICE : PINVALE_ERROR_NOT_SUPPORTED;
        code = Fail(nullptr, reason, "%s: report length: %s", path.c_str(), failure.detail);
        return nullptr;
    }
    if (!search::UsableReportLength(length)) {
        code = Fail(nullptr, PINVALE_ERROR_NOT_SUPPORTED, "%s: feature report of %u bytes, at least %u needed",
                    path.c_str(), static_cast<unsigned>(length), static_cast<unsigned>(MIN_REPORT_LENGTH));
        return nullptr;
    }
    auto device = std::make_unique<pinvale_device>();
    device->handle = std::move(handle);
    device->path = path;
    device->report.resize(length);
    code = PINVALE_SUCCESS;
    return device.release();
}

bool Enumerate(std::vector<hid::InterfaceInfo>& interfaces, int& code)
{
    if (hid::EnumerateInterfaces(interfaces)) return true;
    const hid::Failure& failure = hid::LastFailure();
    code = Fail(nullptr, CodeOf(failure.kind), "listing HID devices: %s", failure.detail);
    return false;
}

// Whether the interface is known, without opening it, to be a Pinvale
// device by its IDs: only such a device is reported when it cannot be opened.
bool KnownToMatch(const hid::InterfaceInfo& info)
{
    return info.knownIds && search::MayMatch(info);
}

// Runs a call, turning an exception from below (out of memory) into a code.
template <typename Call>
int Guarded(Call call)
{
    try {
        return call();
    } catch (...) {
        return Fail(nullptr, PINVALE_ERROR_NO_MEM, "out of memory");
    }
}

bool InRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

} // namespace

const char* pinvale_error_name(int code)
{
    const ErrorInfo* error = FindError(code);
    return error != nullptr ? error->name : "PINVALE_ERROR_UNKNOWN";
}

const char* pinvale_error_text(int code)
{
    const ErrorInfo* error = FindError(code);
    return error != nullptr ? error->text : "unknown error";
}

// ---- Opening --------------------------------------------------------------

namespace {

// The first Pinvale device that was seen but could not be used: it explains
// a search that found nothing better than "not found" would.
struct Refusal {
    int code = PINVALE_SUCCESS;
    char detail[DETAIL_SIZE] = {};

    // Keeps the first code and the thread detail that goes with it.
    void Note(int failure)
    {
        if (code != PINVALE_SUCCESS) return;
        code = failure;
        std::snprintf(detail, sizeof detail, "%s", ThreadDetail());
    }
};

int OpenById(int id, pinvale_device** result)
{
    int code = PINVALE_SUCCESS;
    std::vector<hid::InterfaceInfo> interfaces;
    if (!Enumerate(interfaces, code)) return code;
    Refusal refusal;
    for (const hid::InterfaceInfo& info : interfaces) {
        search::Candidate candidate = search::OpenPinvale(info);
        if (!candidate.handle) {
            if (candidate.openFailure && KnownToMatch(info))
                refusal.Note(FailFromPlatform(nullptr, info.path, *candidate.openFailure));
            continue;
        }
        pinvale_device* device = Adopt(info.path, std::move(candidate.handle), code);
        if (device == nullptr) {
            refusal.Note(code);
        } else if (id == PINVALE_ANY_ID || RequestByte(device, CMD_READ_ID) == id) {
            *result = device;
            return PINVALE_SUCCESS;
        } else {
            pinvale_close(device);
        }
    }
    if (refusal.code != PINVALE_SUCCESS) return Fail(nullptr, refusal.code, "%s", refusal.detail);
    if (id == PINVALE_ANY_ID) return Fail(nullptr, PINVALE_ERROR_NOT_FOUND, "no Pinvale device is attached");
    return Fail(nullptr, PINVALE_ERROR_NOT_FOUND, "no Pinvale device with ID %d is attached", id);
}

int OpenByPath(const std::string& path, pinvale_device** result)
{
    int code = PINVALE_SUCCESS;
    std::vector<hid::InterfaceInfo> interfaces;
    if (!Enumerate(interfaces, code)) return code;
    // A path the system does not list (a link to a node, say) is still tried.
    hid::InterfaceInfo info{path, std::nullopt};
    for (const hid::InterfaceInfo& listed : interfaces) {
        if (listed.path == path) info = listed;
    }
    search::Candidate candidate = search::OpenPinvale(info);
    if (candidate.openFailure) return FailFromPlatform(nullptr, path, *candidate.openFailure);
    if (!candidate.handle) return Fail(nullptr, PINVALE_ERROR_NOT_FOUND, "%s is not a Pinvale device", path.c_str());
    *result = Adopt(path, std::move(candidate.handle), code);
    return code;
}

} // namespace

int pinvale_open(int id, pinvale_device** device)
{
    ThreadDetail()[0] = '\0';
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no place for the handle");
    *device = nullptr;
    if (!InRange(id, 0, PINVALE_ANY_ID))
        return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "ID %d is not from 0 to 254 or PINVALE_ANY_ID", id);
    return ThreadResult(Guarded([&] { return OpenById(id, device); }));
}

int pinvale_open_path(const char* path, pinvale_device** device)
{
    ThreadDetail()[0] = '\0';
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no place for the handle");
    *device = nullptr;
    if (path == nullptr || *path == '\0') return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no path given");
    return ThreadResult(Guarded([&] { return OpenByPath(path, device); }));
}

void pinvale_close(pinvale_device* device)
{
    delete device;
}

const char* pinvale_device_path(const pinvale_device* device)
{
    return device != nullptr ? device->path.c_str() : "";
}

int pinvale_report_length(const pinvale_device* device)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    Succeed(device);
    return static_cast<int>(device->report.size());
}

const char* pinvale_last_error(const pinvale_device* device)
{
    return device != nullptr ? device->lastError : ThreadDetail();
}

int pinvale_set_report_callback(pinvale_device* device, pinvale_report_callback callback, void* context)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    device->callback = callback;
    device->context = context;
    return Succeed(device);
}

// ---- Commands -------------------------------------------------------------

namespace {

// Checks the handle and one argument against its range.
int CheckArgument(pinvale_device* device, const char* what, int value, int low, int high)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    if (!InRange(value, low, high))
        return Fail(device, PINVALE_ERROR_INVALID_PARAM, "%s %d is not from %d to %d", what, value, low, high);
    return PINVALE_SUCCESS;
}

} // namespace

int pinvale_write(pinvale_device* device, int data, int mask)
{
    if (int error = CheckArgument(device, "data", data, 0, ALL_LINES)) return error;
    if (int error = CheckArgument(device, "mask", mask, 0, ALL_LINES)) return error;
    EncodeWrite(device->report.data(), device->report.size(), static_cast<std::uint8_t>(data),
                static_cast<std::uint8_t>(mask));
    return SendReport(device);
}

int pinvale_set_direction(pinvale_device* device, int directions)
{
    if (int error = CheckArgument(device, "directions", directions, 0, ALL_LINES)) return error;
    EncodeSetDirection(device->report.data(), device->report.size(), static_cast<std::uint8_t>(directions));
    return SendReport(device);
}

int pinvale_set_read_mode(pinvale_device* device, int mode)
{
    if (int error = CheckArgument(device, "read mode", mode, CMD_MODE_D4A0, CMD_MODE_D1A3)) return error;
    EncodeReadMode(device->report.data(), device->report.size(), static_cast<ReadMode>(mode));
    return SendReport(device);
}

int pinvale_read_state(pinvale_device* device, pinvale_state* state)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    if (state == nullptr) return Fail(device, PINVALE_ERROR_INVALID_PARAM, "no place for the state");
    EncodeGetBuffer(device->report.data(), device->report.size());
    if (int error = Transfer(device, PINVALE_REPORT_GET)) return error;
    const StateReply reply = DecodeStateReply(device->report.data());
    *state = {reply.modeCode, reply.lineBits, reply.adc0, reply.adc2, reply.adc3};
    return Succeed(device);
}

int pinvale_read_id(pinvale_device* device)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    return RequestByte(device, CMD_READ_ID);
}

int pinvale_write_id(pinvale_device* device, int id)
{
    if (int error = CheckArgument(device, "ID", id, 0, 255)) return error;
    EncodeWriteId(device->report.data(), device->report.size(), static_cast<std::uint8_t>(id));
    return SendReport(device);
}

int pinvale_read_version(pinvale_device* device)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    return RequestByte(device, CMD_READ_VERSION);
}

namespace {

// A raw transfer through the handle's buffer, so that the caller's buffer is
// only read or written whole and the callback sees the same bytes.
int RawTransfer(pinvale_device* device, int kind, unsigned char* report, int length)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    const int expected = static_cast<int>(device->report.size());
    if (report == nullptr) return Fail(device, PINVALE_ERROR_INVALID_PARAM, "no report buffer");
    if (length != expected)
        return Fail(device, PINVALE_ERROR_INVALID_PARAM, "report of %d bytes, the device's has %d", length, expected);
    if (kind == PINVALE_REPORT_SET) std::memcpy(device->report.data(), report, device->report.size());
    if (kind == PINVALE_REPORT_GET) EncodeGetBuffer(device->report.data(), device->report.size());
    if (int error = Transfer(device, kind)) return error;
    if (kind == PINVALE_REPORT_GET) std::memcpy(report, device->report.data(), device->report.size());
    return Succeed(device);
}

} // namespace

int pinvale_set_report(pinvale_device* device, const unsigned char* report, int length)
{
    // The set only reads the caller's buffer.
    return RawTransfer(device, PINVALE_REPORT_SET, const_cast<unsigned char*>(report), length);
}

int pinvale_get_report(pinvale_device* device, unsigned char* report, int length)
{
    return RawTransfer(device, PINVALE_REPORT_GET, report, length);
}

// ---- Listing --------------------------------------------------------------

namespace {

// One list entry before it is packed into the caller's list.
struct Entry {
    std::string path;
    std::string busLocation;
    std::string serial;
    std::string detail;
    int openError = PINVALE_SUCCESS;
    int id = -1;
    int version = -1;
    int reportLength = 0;
};

Entry Unopenable(const std::string& path, const hid::Failure& failure)
{
    Entry entry;
    entry.path = path;
    entry.openError = CodeOf(failure.kind);
    entry.detail = failure.detail;
    return entry;
}

// Reads what a list shows of an open Pinvale device.
Entry Describe(const std::string& path, search::OwnedHandle handle)
{
    Entry entry;
    entry.path = path;
    hid::GetSerialNumberString(handle.get(), entry.serial);
    hid::GetBusLocation(handle.get(), entry.busLocation);
    std::uint16_t length = 0;
    int code = PINVALE_SUCCESS;
    std::unique_ptr<pinvale_device> device(Adopt(path, std::move(handle), code, &length));
    entry.reportLength = length;
    if (!device) {
        entry.openError = code;
        entry.detail = ThreadDetail();
        return entry;
    }
    // A value that cannot be read shows as -1; the first failure is the entry's.
    auto read = [&](std::uint8_t command) {
        const int value = RequestByte(device.get(), command);
        if (value >= 0) return value;
        if (entry.openError == PINVALE_SUCCESS) {
            entry.openError = value;
            entry.detail = device->lastError;
        }
        return -1;
    };
    entry.id = read(CMD_READ_ID);
    entry.version = read(CMD_READ_VERSION);
    return entry;
}

// One block holds the array and, behind it, every string: one free releases all.
int Pack(const std::vector<Entry>& entries, pinvale_device_info** list)
{
    if (entries.empty()) return 0;
    std::size_t size = entries.size() * sizeof(pinvale_device_info);
    for (const Entry& entry : entries)
        size += entry.path.size() + entry.busLocation.size() + entry.serial.size() + entry.detail.size() + 4;
    auto* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) return Fail(nullptr, PINVALE_ERROR_NO_MEM, "out of memory for the device list");
    auto* infos = reinterpret_cast<pinvale_device_info*>(block);
    char* text = block + entries.size() * sizeof(pinvale_device_info);
    auto keep = [&text](const std::string& value) {
        const char* kept = text;
        std::memcpy(text, value.c_str(), value.size() + 1);
        text += value.size() + 1;
        return kept;
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        infos[i] = {keep(entry.path), keep(entry.busLocation), keep(entry.serial), keep(entry.detail),
                    entry.openError, entry.id, entry.version, entry.reportLength};
    }
    *list = infos;
    return static_cast<int>(entries.size());
}

int List(pinvale_device_info** list)
{
    int code = PINVALE_SUCCESS;
    std::vector<hid::InterfaceInfo> interfaces;
    if (!Enumerate(interfaces, code)) return code;
    std::vector<Entry> entries;
    for (const hid::InterfaceInfo& info : interfaces) {
        search::Candidate candidate = search::OpenPinvale(info);
        if (candidate.handle) {
            entries.push_back(Describe(info.path, std::move(candidate.handle)));
        } else if (candidate.openFailure && KnownToMatch(info)) {
            entries.push_back(Unopenable(info.path, *candidate.openFailure));
        }
    }
    return Pack(entries, list);
}

} // namespace

int pinvale_list_devices(pinvale_device_info** list)
{
    ThreadDetail()[0] = '\0';
    if (list == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no place for the list");
    *list = nullptr;
    return ThreadResult(Guarded([&] { return List(list); }));
}

void pinvale_free_device_list(pinvale_device_info* list)
{
    std::free(list);
}
