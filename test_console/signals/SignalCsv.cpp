#include "SignalCsv.h"

#include "StateCsv.h"

namespace pinvale::console {

std::string SamplesCsv(const SignalHistory& history)
{
    std::string csv = StateCsvHeader() + '\n';
    // About 30 bytes a line: one allocation for a full ring.
    csv.reserve(csv.size() + history.Size() * 32);
    for (std::size_t i = 0; i < history.Size(); ++i) {
        const SignalSample& sample = history.At(i);
        AppendStateCsvRow(csv, sample.timeMs, sample.state);
        csv += '\n';
    }
    return csv;
}

} // namespace pinvale::console
