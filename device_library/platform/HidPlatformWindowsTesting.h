// What the Windows HID backend lets a test program see of itself. Only the
// static test build of the library (MorvikPinvaleCounted) defines the counters;
// the shipped DLL neither counts nor exports anything of this header.
#pragma once

#include "HidPlatform.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pinvale::hid::windows {

// How often the backend obtained and released each kind of platform resource
// since the program started.
struct ResourceCounts {
    long handlesOpened = 0;
    long handlesClosed = 0;
    long infoSetsCreated = 0;
    long infoSetsDestroyed = 0;
    long preparsedDataObtained = 0;
    long preparsedDataFreed = 0;
    long lockFilesOpened = 0;
    long lockFilesClosed = 0;
};

ResourceCounts CountedResources();

// Turns a device string as HidD_Get...String leaves it in its buffer of
// `unitCount` UTF-16 code units into UTF-8. False when the buffer holds no
// terminator or the text is not well-formed UTF-16; reads nothing past the
// buffer.
bool DecodeDeviceString(const wchar_t* buffer, std::size_t unitCount, std::string& text);

// The vendor and product ID that a USB HID device interface path carries
// ("\\?\hid#vid_16c0&pid_05df#..."), in either letter case; nothing for a
// path without them (a Bluetooth or virtual device).
std::optional<Attributes> IdsFromDevicePath(std::string_view path);

// The folder of the exchange lock files, Pinvale in the system's ProgramData
// folder; nothing when the system names none.
std::optional<std::wstring> ExchangeLockFolder();
// The name of a device interface path's lock file in that folder: the same
// for paths that differ only in letter case, and free of path separators.
std::wstring ExchangeLockFileName(std::string_view path);

// LockExchange with its wait bound given, so that a test need not wait the
// whole EXCHANGE_LOCK_WAIT_MS; a bound of 0 makes one attempt.
bool LockExchangeWithin(Handle handle, std::chrono::milliseconds bound);

} // namespace pinvale::hid::windows
