// The HID operations that the device search and the transfers need. Exactly one
// backend file (Linux hidraw, Windows HID, simulated) defines these functions
// and is linked into a build of the library.
//
// Every operation that fails notes why in this thread's LastFailure() before
// it returns, so callers can tell "no access" from "unplugged" without asking
// the system again.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pinvale::hid {

// An open device. Backends never hand out nullptr for an open device (a Linux
// descriptor 0 is still a valid handle).
using Handle = void*;

struct Attributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// What a search looks for. A backend lists only the interfaces that may
// match by what it can learn without opening them; an empty field matches
// anything. The attributes and strings read from the open device still decide.
struct InterfaceFilter {
    std::optional<Attributes> ids;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

// Whether the IDs that a backend learned without opening an interface may
// pass the filter: IDs not known, or not asked for, always may.
inline bool IdsMayMatch(const std::optional<Attributes>& ids, const InterfaceFilter& filter)
{
    return !ids || !filter.ids || (ids->vendorId == filter.ids->vendorId && ids->productId == filter.ids->productId);
}

struct InterfaceInfo {
    std::string path;
    // IDs the backend learned without opening the device, when it can.
    std::optional<Attributes> knownIds;
};

enum class FailureKind {
    NotFound,  // no such device node or path
    Access,    // the system denies access
    Busy,      // held exclusively elsewhere
    Gone,      // the device went away while open
    Io,        // a transfer or query did not complete
    NoMemory,
    System,    // the system's list of devices could not be read
};

// Why the last failed operation failed. `systemCode` is the errno or Windows
// error behind it (0 when there is none); `detail` names the operation and
// gives the system's text, such as "open: Permission denied". A fixed buffer:
// noting a failure never allocates and never throws.
struct Failure {
    FailureKind kind = FailureKind::Io;
    int systemCode = 0;
    char detail[192] = {};
};

inline Failure& LastFailure()
{
    thread_local Failure failure;
    return failure;
}

// Backend side: records a failure in printf style; returns false so that a
// backend can write `return NoteFailure(...);`.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
inline bool NoteFailure(FailureKind kind, int systemCode, const char* format, ...)
{
    Failure& failure = LastFailure();
    failure.kind = kind;
    failure.systemCode = systemCode;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(failure.detail, sizeof failure.detail, format, arguments);
    va_end(arguments);
    return false;
}

// The HID interfaces present now that may pass the filter, in the platform's
// enumeration order. False when the system's list cannot be read; none
// present is success.
bool EnumerateInterfaces(const InterfaceFilter& filter, std::vector<InterfaceInfo>& interfaces);

// What a search that found no device should add to say so: where the
// platform takes its devices from, when the platform can tell that nothing
// was there to find; "" otherwise.
const char* EmptySearchHint();

// nullptr when the path cannot be opened.
Handle Open(const std::string& path);
void Close(Handle handle);

bool GetAttributes(Handle handle, Attributes& attributes);
// USB strings as UTF-8, exactly as the device gives them.
bool GetManufacturerString(Handle handle, std::string& text);
bool GetProductString(Handle handle, std::string& text);
// The USB serial number string; false when the device has none.
bool GetSerialNumberString(Handle handle, std::string& text);
// Where the device sits: the USB port chain ("1-1.4") or the system's
// location text; false when the platform cannot tell.
bool GetBusLocation(Handle handle, std::string& text);
// Feature report length, report ID byte included (Windows' FeatureReportByteLength).
bool GetFeatureReportLength(Handle handle, std::uint16_t& length);

// One whole feature report of `length` bytes, report ID in byte 0. True only
// when the platform moved the whole report.
bool SetFeature(Handle handle, const std::uint8_t* report, std::size_t length);
bool GetFeature(Handle handle, std::uint8_t* report, std::size_t length);

// How long LockExchange waits for another holder: a little longer than the
// kernel's own 5 s transfer time-out, so that a holder in the middle of a slow
// but live transfer is waited for, and one that is stopped is not.
inline constexpr int EXCHANGE_LOCK_WAIT_MS = 5500;

// How long LockExchange waits on the calling thread: EXCHANGE_LOCK_WAIT_MS
// unless the thread chose a shorter wait for its calls (a poller that would
// rather skip a poll than stop for seconds).
inline int& ExchangeLockWaitMs()
{
    thread_local int wait = EXCHANGE_LOCK_WAIT_MS;
    return wait;
}

// The exchange lock of the device behind the handle: while one handle holds
// it, no other handle (in this thread, another thread or another program) can
// take it, so the transfers of one exchange are never separated. Taking it
// again on the handle that holds it succeeds at once. Waits at most
// ExchangeLockWaitMs(), then fails with FailureKind::Busy. Closing the
// handle, or the end of the program that holds it, frees it.
bool LockExchange(Handle handle);
// Ends this handle's exchange and gives the lock back; nothing when none runs.
void UnlockExchange(Handle handle);

} // namespace pinvale::hid
