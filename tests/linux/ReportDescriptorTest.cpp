// The feature report length as Windows gives it (FeatureReportByteLength),
// computed from report descriptors.
#include "ReportDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using pinvale::hid::ComputeFeatureReportLength;
using pinvale::hid::DescriptorStatus;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The Pinvale device: one 8-byte feature report without report ID.
const Bytes PINVALE = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF,
                       0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x00, 0xB2, 0x02, 0x01, 0xC0};

// One descriptor with the Ok result it must parse to; `what` names the case in each failure
// message.
struct LengthCase {
    const char* what;
    Bytes descriptor;
    // Like the Windows field this is 16 bits wide, so 0xFFFF is the largest length any case can
    // expect.
    std::uint16_t length;
};

// A descriptor the parser must reject, with the status it must give; every such case also expects
// a length of 0.
struct FailureCase {
    const char* what;
    Bytes descriptor;
    DescriptorStatus status;
};

} // namespace

// Each expected length counts the report-ID byte. The device's 8-byte report gives 9, a one-bit
// Feature item rounds up to one byte and gives 2, and a descriptor with no Feature item gives 0
// rather than 1.
TEST(ReportDescriptor, FeatureLengthPerWindowsRule)
{
    const std::vector<LengthCase> cases = {
        {"the device's own descriptor", PINVALE, 9},
        {"empty descriptor", {}, 0},
        {"input and output items only", {0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x91, 0x02}, 0},
        {"items of one report are summed, constants and padding included",
         {0x75, 0x08, 0x95, 0x04, 0xB1, 0x02, 0x75, 0x01, 0x95, 0x03, 0xB1, 0x02, 0x75, 0x05, 0x95, 0x01, 0xB1, 0x03},
         6},
        {"a partial byte rounds up", {0x75, 0x01, 0x95, 0x01, 0xB1, 0x02}, 2},
        {"a zero-sized Feature item still counts the ID byte", {0xB1, 0x02}, 1},
        {"largest report over several IDs; input items do not count",
         {0x75, 0x08, 0x85, 0x01, 0x95, 0x02, 0xB1, 0x02, 0x85, 0x02, 0x95, 0x0A, 0xB1, 0x02, 0x85, 0x03, 0x95,
          0x40, 0x81, 0x02},
         11},
        {"Pop restores Report ID and Report Count",
         {0x75, 0x08, 0x95, 0x10, 0x85, 0x01, 0xB1, 0x02, 0xA4, 0x85, 0x02, 0x95, 0x01, 0xB1, 0x02, 0xB4, 0xB1,
          0x02},
         33},
        {"long items are skipped, also when their data looks like items",
         {0x75, 0x08, 0x95, 0x08, 0xFE, 0x02, 0x00, 0x95, 0xFF, 0xB2, 0x02, 0x01}, 9},
        {"four-byte item data, little-endian", {0x75, 0x08, 0x97, 0x00, 0x01, 0x00, 0x00, 0xB1, 0x02}, 257},
        {"the longest report that fits", {0x75, 0x08, 0x96, 0xFE, 0xFF, 0xB1, 0x02}, 0xFFFF},
    };
    // EXPECT rather than ASSERT lets every case run after one fails, and the streamed `what` tells
    // which case it was.
    for (const LengthCase& c : cases) {
        const auto result = ComputeFeatureReportLength(c.descriptor);
        EXPECT_EQ(result.status, DescriptorStatus::Ok) << c.what;
        EXPECT_EQ(result.length, c.length) << c.what;
    }
}

// Truncated data, a Pop with nothing pushed, seventeen nested Pushes, a report ID of 0 or above
// 255 and a sum past 0xFFFF each give their own status.
TEST(ReportDescriptor, MalformedInputIsAClearFailure)
{
    const std::vector<FailureCase> cases = {
        {"short item data past the end", {0x75}, DescriptorStatus::Truncated},
        {"four-byte item data past the end", {0x97, 0x01, 0x00}, DescriptorStatus::Truncated},
        {"long item header past the end", {0xFE, 0x05}, DescriptorStatus::Truncated},
        {"long item data past the end", {0xFE, 0x05, 0x00, 0x01, 0x02}, DescriptorStatus::Truncated},
        {"Pop without Push", {0xA4, 0xB4, 0xB4}, DescriptorStatus::PopWithoutPush},
        {"Push nested too deep", Bytes(17, 0xA4), DescriptorStatus::PushTooDeep},
        {"Report ID 0", {0x85, 0x00}, DescriptorStatus::InvalidReportId},
        {"Report ID above 255", {0x86, 0x00, 0x01}, DescriptorStatus::InvalidReportId},
        {"report one byte too long", {0x75, 0x08, 0x96, 0xFF, 0xFF, 0xB1, 0x02}, DescriptorStatus::ReportTooLong},
        {"size x count beyond 64 bits of sum",
         {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x02, 0xB1, 0x02},
         DescriptorStatus::ReportTooLong},
    };
    for (const FailureCase& c : cases) {
        const auto result = ComputeFeatureReportLength(c.descriptor);
        EXPECT_EQ(result.status, c.status) << c.what;
        // A rejected descriptor never gives a partial length: the length must be 0 beside whatever
        // status is reported.
        EXPECT_EQ(result.length, 0) << c.what;
    }
}

// Every cut of the device's descriptor either ends on an item boundary and
// parses, or ends inside an item and is reported as truncated. Each prefix is
// a heap copy of exactly its length, so a read past the end is caught by
// AddressSanitizer.
TEST(ReportDescriptor, EveryPrefixParsesOrIsTruncated)
{
    // The offsets at which an item of PINVALE ends, from 0 for the empty prefix to 22 for the
    // whole descriptor; any other length cuts through an item.
    const std::vector<std::size_t> boundaries = {0, 3, 5, 7, 9, 12, 14, 16, 18, 21, 22};
    for (std::size_t length = 0; length <= PINVALE.size(); ++length) {
        // The cast turns the unsigned length into the iterator's signed difference type for the
        // addition.
        const Bytes prefix(PINVALE.begin(), PINVALE.begin() + static_cast<std::ptrdiff_t>(length));
        const bool onBoundary = std::find(boundaries.begin(), boundaries.end(), length) != boundaries.end();
        const auto result = ComputeFeatureReportLength(prefix);
        EXPECT_EQ(result.status, onBoundary ? DescriptorStatus::Ok : DescriptorStatus::Truncated) << length;
        if (onBoundary) {
            // Boundary prefixes shorter than 21 bytes expect 0, as a descriptor without a Feature
            // item does; from 21 bytes on, the full 9.
            EXPECT_EQ(result.length, length >= 21 ? 9 : 0) << length;
        }
    }
}
