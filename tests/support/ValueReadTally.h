// Counts for the checks that several programs or threads on one device never
// take each other's replies: reads repeated many times, each ending as a right
// value, a wrong value (a success with a value that is not the device's) or a
// failure (an error code).
#pragma once

#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"

#include <string>
#include <vector>

namespace pinvale::test {

struct Tally {
    int calls = 0;
    int wrong = 0;
    int failed = 0;
};

// "who: N calls, W wrong values, F failures"
inline std::string Describe(const char* who, const Tally& tally)
{
    return std::string(who) + ": " + std::to_string(tally.calls) + " calls, " + std::to_string(tally.wrong) +
           " wrong values, " + std::to_string(tally.failed) + " failures";
}

// Reads the ID `calls` times the console's way, WriteRAW of the request and
// then ReadRAW, on an opened device.
inline Tally ReadIdsTheConsolesWay(CMorvikPinvale& device, int expected, int calls)
{
    Tally tally;
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    for (; tally.calls < calls; ++tally.calls) {
        report.assign(report.size(), 0);
        report[COMMAND_OFFSET] = CMD_READ_ID;
        if (device.WriteRAW(report.data()) == 0 || device.ReadRAW(report.data()) == 0) {
            ++tally.failed;
        } else if (report[VALUE_OFFSET] != expected) {
            ++tally.wrong;
        }
    }
    return tally;
}

} // namespace pinvale::test
