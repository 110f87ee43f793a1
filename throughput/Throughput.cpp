#include "Throughput.h"

#include <charconv>
#include <chrono>

namespace pinvale::throughput {
namespace {

// A number as to_chars writes it: the same in every locale.
std::string NumberText(double value, std::chars_format format, int precision)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, format, precision);
    return std::string(text, result.ptr);
}

} // namespace

std::uint64_t SteadyNanoseconds()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

std::optional<double> Measurement::Rate() const
{
    if (elapsedNs == 0) return std::nullopt;
    return static_cast<double>(transfers) * static_cast<double>(NANOSECONDS_PER_SECOND) /
           static_cast<double>(elapsedNs);
}

std::string ResultLine(Direction direction, const Measurement& run)
{
    const std::optional<double> rate = run.Rate();
    // With no step of the clock, the run took less than a nanosecond: its
    // rate is above the transfers of a second of such runs ("%.0e", short
    // enough for the console's text).
    const double least = static_cast<double>(run.transfers) * static_cast<double>(NANOSECONDS_PER_SECOND);
    const std::string rateText = rate ? NumberText(*rate, std::chars_format::fixed, 1)
                                      // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on a
                                      // literal in front of a temporary string.
                                      : std::string(">").append(NumberText(least, std::chars_format::scientific, 0));
    return std::string(direction == Direction::Write ? "write" : "read") + " time = " + std::to_string(run.ElapsedMs()) +
           "[ms] --> 4bit x " + rateText + "times/sec";
}

} // namespace pinvale::throughput
