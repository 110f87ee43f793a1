// The HID operations that the device search and the transfers need. Exactly one
// backend file (Linux hidraw, Windows HID, simulated) defines these functions
// and is linked into a build of the library.
#pragma once

#include <cstddef>
#include <cstdint>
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

struct InterfaceInfo {
    std::string path;
    // IDs the backend learned without opening the device, when it can. A
    // search passes over an interface whose known IDs cannot match, so that it
    // is never opened. The attributes read from the open device still decide.
    std::optional<Attributes> knownIds;
};

// The HID interfaces present now, in the platform's enumeration order.
std::vector<InterfaceInfo> EnumerateInterfaces();

// nullptr when the path cannot be opened.
Handle Open(const std::string& path);
void Close(Handle handle);

bool GetAttributes(Handle handle, Attributes& attributes);
// USB strings as UTF-8, exactly as the device gives them.
bool GetManufacturerString(Handle handle, std::string& text);
bool GetProductString(Handle handle, std::string& text);
// Feature report length, report ID byte included (Windows' FeatureReportByteLength).
bool GetFeatureReportLength(Handle handle, std::uint16_t& length);

// One whole feature report of `length` bytes, report ID in byte 0. True only
// when the platform moved the whole report.
bool SetFeature(Handle handle, const std::uint8_t* report, std::size_t length);
bool GetFeature(Handle handle, std::uint8_t* report, std::size_t length);

} // namespace pinvale::hid
