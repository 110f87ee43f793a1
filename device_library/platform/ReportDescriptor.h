// Feature report length from a HID report descriptor, computed the way Windows
// computes FeatureReportByteLength. A pure function: no I/O, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pinvale::hid {

enum class DescriptorStatus {
    Ok,
    Truncated,         // an item's data runs past the end of the descriptor
    PopWithoutPush,    // a Pop item with nothing pushed
    PushTooDeep,       // more nested Push items than any real device needs
    InvalidReportId,   // a Report ID item of 0 or above 255
    ReportTooLong,     // a feature report longer than 65535 bytes
};

struct FeatureLengthResult {
    DescriptorStatus status = DescriptorStatus::Ok;
    // Valid only with status Ok: report ID byte included, 0 without a Feature item.
    std::uint16_t length = 0;
};

// Per report ID, a bit count that starts at 8 for the report ID byte (also for
// ID 0) and grows by Report Size x Report Count for every Feature main item of
// that ID, constant and padding items included. Report ID, Report Size and
// Report Count are global items that follow Push and Pop; long items are
// skipped. The length is the largest ceil(bits / 8) over all IDs.
FeatureLengthResult ComputeFeatureReportLength(std::span<const std::uint8_t> descriptor);

} // namespace pinvale::hid
