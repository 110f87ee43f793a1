#include "BenchResult.h"

#include <charconv>
#include <limits>

namespace pinvale::console {

namespace {

// The rate with one decimal, like "%3.1f" (never shorter than three
// characters, so the width adds nothing). Written with to_chars, which uses a
// decimal point in every locale; the C library's formatter would follow the
// user's locale, which a toolkit may install, and could write a comma.
std::string RateText(double rate)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, rate, std::chars_format::fixed, 1);
    return std::string(text, written.ptr);
}

} // namespace

std::uint32_t ElapsedTicks(std::uint32_t t0, std::uint32_t t1)
{
    return t1 - t0;
}

double TransferRate(std::uint32_t elapsed)
{
    if (elapsed == 0) return std::numeric_limits<double>::infinity();
    return 1000000.0 / static_cast<double>(elapsed);
}

std::string FormatBenchResult(Benchmark benchmark, std::uint32_t elapsed)
{
    // The elapsed count is shown unsigned: it is a 32-bit unsigned count.
    const char* label = benchmark == Benchmark::Write ? "write time = " : "read time = ";
    return label + std::to_string(elapsed) + "[ms] --> 4bit x " + RateText(TransferRate(elapsed)) + "times/sec\n";
}

} // namespace pinvale::console
