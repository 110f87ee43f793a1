// libFuzzer entry point for the report-descriptor parser. Besides memory and
// undefined-behaviour faults (caught by the sanitizers), it checks properties
// that hold for every input.
#include "ReportDescriptor.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

using pinvale::hid::ComputeFeatureReportLength;
using pinvale::hid::DescriptorStatus;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> descriptor(data, size);
    const auto result = ComputeFeatureReportLength(descriptor);
    // A failure carries no length.
    if (result.status != DescriptorStatus::Ok && result.length != 0) std::abort();
    // The same input gives the same answer.
    const auto again = ComputeFeatureReportLength(descriptor);
    if (again.status != result.status || again.length != result.length) std::abort();
    // A well-formed descriptor cut off inside a one-byte item is truncated.
    if (result.status == DescriptorStatus::Ok) {
        std::vector<std::uint8_t> cut(descriptor.begin(), descriptor.end());
        cut.push_back(0x75); // Report Size with its data byte missing
        if (ComputeFeatureReportLength(cut).status != DescriptorStatus::Truncated) std::abort();
    }
    return 0;
}
