// The throughput benchmark of the console and the tool: a run of transfers
// timed by a monotonic clock, its rate, and its result line. Plain C++, so
// that any front end can use it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pinvale::throughput {

// Transfers per run unless the caller asks for another count.
inline constexpr std::uint32_t DEFAULT_TRANSFERS = 1000;

inline constexpr std::uint64_t NANOSECONDS_PER_MILLISECOND = 1'000'000;
inline constexpr std::uint64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

// A monotonic clock in nanoseconds. Only the difference of two readings
// counts, taken modulo 2^64, so a clock that wraps between them is harmless.
using Clock = std::function<std::uint64_t()>;
// The system's steady clock.
std::uint64_t SteadyNanoseconds();

enum class Direction { Write, Read };

struct Measurement {
    std::uint32_t transfers = 0;
    std::uint32_t failures = 0;
    std::uint64_t elapsedNs = 0;

    // Whole milliseconds: 0 for a run shorter than one.
    std::uint64_t ElapsedMs() const { return elapsedNs / NANOSECONDS_PER_MILLISECOND; }
    // Transfers per second; nothing when the clock did not advance, which
    // only says that the run took less than one of its steps.
    std::optional<double> Rate() const;
};

// Times `count` calls of `transfer`, which returns whether its transfer
// succeeded: nothing else lies between the two readings of the clock.
template <typename Transfer>
Measurement Measure(std::uint32_t count, const Clock& clock, Transfer&& transfer)
{
    Measurement run;
    run.transfers = count;
    const std::uint64_t t0 = clock();
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!transfer()) ++run.failures;
    }
    const std::uint64_t t1 = clock();
    run.elapsedNs = t1 - t0;
    return run;
}

// "write time = 12[ms] --> 4bit x 83333.3times/sec", without a line feed.
// A run too short for its clock shows the least rate it can have, after ">",
// such as ">1e+12".
// The decimal point is a point in every locale.
std::string ResultLine(Direction direction, const Measurement& run);

} // namespace pinvale::throughput
