#include "BenchResult.h"

#include <limits>

namespace pinvale::console {

std::uint32_t ElapsedTicks(std::uint32_t t0, std::uint32_t t1)
{
    return t1 - t0;
}

double TransferRate(std::uint32_t elapsed)
{
    if (elapsed == 0) return std::numeric_limits<double>::infinity();
    return 1000000.0 / static_cast<double>(elapsed);
}

QString FormatBenchResult(Benchmark benchmark, std::uint32_t elapsed)
{
    // The elapsed count is shown unsigned: it is a 32-bit unsigned count.
    const char* format = benchmark == Benchmark::Write
                             ? "write time = %u[ms] --> 4bit x %3.1ftimes/sec\n"
                             : "read time = %u[ms] --> 4bit x %3.1ftimes/sec\n";
    // Qt's formatter writes a decimal point in every locale; the C library's
    // would follow the user's locale, which the application object installs
    // on Unix, and could write a comma.
    return QString::asprintf(format, static_cast<unsigned>(elapsed), TransferRate(elapsed));
}

} // namespace pinvale::console
