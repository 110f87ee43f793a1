// The C interface (pinvale.h): device list, open by ID or path, commands and
// error codes, on the same search and platform backend as CMorvikPinvale.
#include "pinvale.h"

#include "DeviceSearch.h"
#include "ExchangeLock.h"
#include "HidPlatform.h"
#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "ReplyGet.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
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
                                                  : GetReply(device->handle.get(), report, length);
    const int result = moved ? PINVALE_SUCCESS : FailFromPlatform(device, device->path, hid::LastFailure());
    if (device->callback != nullptr)
        device->callback(device->context, kind, report, static_cast<int>(length), result);
    return result;
}

// The device's exchange lock could not be had: another holder kept it past
// the bound (or the device is gone).
int LockFailure(pinvale_device* device)
{
    return FailFromPlatform(device, device->path, hid::LastFailure());
}

int SendReport(pinvale_device* device)
{
    const ExchangeLock lock(device->handle.get());
    if (!lock) return LockFailure(device);
    const int result = Transfer(device, PINVALE_REPORT_SET);
    return result == PINVALE_SUCCESS ? Succeed(device) : result;
}

// A value request, its set and get under one hold of the exchange lock: the
// byte (0 to 255) or the first failure's error code.
int RequestByte(pinvale_device* device, std::uint8_t command)
{
    const ExchangeLock lock(device->handle.get());
    if (!lock) return LockFailure(device);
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

// The code and thread detail of a Pinvale device that the search met but
// that cannot be used; PINVALE_SUCCESS for one that can.
int Refuse(const search::Candidate& candidate)
{
    const char* path = candidate.path.c_str();
    switch (candidate.refusal) {
    case search::Refusal::Open:
    case search::Refusal::NoId: return FailFromPlatform(nullptr, candidate.path, candidate.failure);
    case search::Refusal::ReportLength:
        // A device that went away meanwhile says so; any other says it cannot be used.
        return Fail(nullptr,
                    candidate.failure.kind == hid::FailureKind::Gone ? PINVALE_ERROR_NO_DEVICE
                                                                     : PINVALE_ERROR_NOT_SUPPORTED,
                    "%s: report length: %s", path, candidate.failure.detail);
    case search::Refusal::ReportTooShort:
        return Fail(nullptr, PINVALE_ERROR_NOT_SUPPORTED, "%s: feature report of %u bytes, at least %u needed", path,
                    static_cast<unsigned>(candidate.reportLength), static_cast<unsigned>(MIN_REPORT_LENGTH));
    case search::Refusal::NotPinvale: return Fail(nullptr, PINVALE_ERROR_NOT_FOUND, "%s is not a Pinvale device", path);
    case search::Refusal::None:
    case search::Refusal::OtherId: break;
    }
    return PINVALE_SUCCESS;
}

// Takes over a usable Pinvale device that the search opened, with a report
// buffer of its length.
pinvale_device* Adopt(search::Candidate& candidate)
{
    auto device = std::make_unique<pinvale_device>();
    device->handle = std::move(candidate.handle);
    device->path = candidate.path;
    device->report.resize(candidate.reportLength);
    return device.release();
}

int ListingFailure()
{
    const hid::Failure& failure = hid::LastFailure();
    return Fail(nullptr, CodeOf(failure.kind), "listing HID devices: %s", failure.detail);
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
    Refusal refusal;
    const bool listed = search::ForEachPinvale(static_cast<std::uint8_t>(id), [&](search::Candidate& candidate) {
        if (candidate.handle) {
            *result = Adopt(candidate);
            return true;
        }
        // A device that answered another ID is no reason to fail; one whose
        // ID could not be asked (held elsewhere, say) is.
        if (const int code = Refuse(candidate)) refusal.Note(code);
        return false;
    });
    if (!listed) return ListingFailure();
    if (*result != nullptr) return PINVALE_SUCCESS;
    if (refusal.code != PINVALE_SUCCESS) return Fail(nullptr, refusal.code, "%s", refusal.detail);
    if (id == PINVALE_ANY_ID)
        return Fail(nullptr, PINVALE_ERROR_NOT_FOUND, "no Pinvale device is attached%s", hid::EmptySearchHint());
    return Fail(nullptr, PINVALE_ERROR_NOT_FOUND, "no Pinvale device with ID %d is attached%s", id,
                hid::EmptySearchHint());
}

int OpenByPath(const std::string& path, pinvale_device** result)
{
    std::optional<search::Candidate> examined = search::ExaminePath(path);
    if (!examined) return ListingFailure();
    search::Candidate& candidate = *examined;
    if (!candidate.handle) return Refuse(candidate);
    *result = Adopt(candidate);
    return PINVALE_SUCCESS;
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

int pinvale_set_lock_wait(int milliseconds)
{
    if (milliseconds < 0 || milliseconds > hid::EXCHANGE_LOCK_WAIT_MS)
        return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "lock wait of %d ms: from 0 to %d ms", milliseconds,
                    hid::EXCHANGE_LOCK_WAIT_MS);
    return std::exchange(hid::ExchangeLockWaitMs(), milliseconds);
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
    const ExchangeLock lock(device->handle.get());
    if (!lock) return LockFailure(device);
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
// only read or written whole and the callback sees the same bytes. The set of
// a value request keeps the exchange lock until the next call on the handle,
// whose get is then the request's reply.
int RawTransfer(pinvale_device* device, int kind, unsigned char* report, int length)
{
    if (device == nullptr) return Fail(nullptr, PINVALE_ERROR_INVALID_PARAM, "no device handle");
    const int expected = static_cast<int>(device->report.size());
    if (report == nullptr) return Fail(device, PINVALE_ERROR_INVALID_PARAM, "no report buffer");
    if (length != expected)
        return Fail(device, PINVALE_ERROR_INVALID_PARAM, "report of %d bytes, the device's has %d", length, expected);
    if (kind == PINVALE_REPORT_SET) std::memcpy(device->report.data(), report, device->report.size());
    if (kind == PINVALE_REPORT_GET) EncodeGetBuffer(device->report.data(), device->report.size());
    ExchangeLock lock(device->handle.get());
    if (!lock) return LockFailure(device);
    const int error = Transfer(device, kind);
    if (kind == PINVALE_REPORT_SET) lock.KeepAfterSet(report, error == PINVALE_SUCCESS);
    if (error != PINVALE_SUCCESS) return error;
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

// A Pinvale device that cannot be used: why, and its report length if known.
Entry Unusable(const search::Candidate& candidate)
{
    Entry entry;
    entry.path = candidate.path;
    entry.reportLength = candidate.reportLength;
    if (candidate.refusal == search::Refusal::Open) {
        // The entry names the path already.
        entry.openError = CodeOf(candidate.failure.kind);
        entry.detail = candidate.failure.detail;
    } else {
        entry.openError = Refuse(candidate);
        entry.detail = ThreadDetail();
    }
    return entry;
}

// Reads what a list shows of an open Pinvale device.
Entry Describe(search::Candidate& candidate)
{
    Entry entry;
    entry.path = candidate.path;
    entry.reportLength = candidate.reportLength;
    hid::GetSerialNumberString(candidate.handle.get(), entry.serial);
    hid::GetBusLocation(candidate.handle.get(), entry.busLocation);
    const std::unique_ptr<pinvale_device> device(Adopt(candidate));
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
    std::vector<Entry> entries;
    const bool listed = search::ForEachPinvale(ANY_DEVICE_ID, [&](search::Candidate& candidate) {
        entries.push_back(candidate.handle ? Describe(candidate) : Unusable(candidate));
        return false;
    });
    if (!listed) return ListingFailure();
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
