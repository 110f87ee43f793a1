// The get of a feature report, as every call of the library makes it.
#pragma once

#include "HidPlatform.h"
#include "ReportBuffer.h"

#include <cstddef>
#include <cstdint>

namespace pinvale {

// One get. When it fails and the device is still there, one more get follows
// into a scratch buffer: a value request whose get failed (a stall, a
// time-out) may have left its reply waiting in the device, and the next state
// read, of this handle or another, would take the value for the line levels.
// A state reply taken by that extra get is no loss: reading the state changes
// nothing. LastFailure() keeps the first get's failure.
inline bool GetReply(hid::Handle handle, std::uint8_t* report, std::size_t length)
{
    if (hid::GetFeature(handle, report, length)) return true;
    const hid::Failure failure = hid::LastFailure();
    if (failure.kind == hid::FailureKind::Gone) return false;
    ReportBuffer scratch(length);
    if (scratch) hid::GetFeature(handle, scratch.data(), length);
    hid::LastFailure() = failure;
    return false;
}

} // namespace pinvale
