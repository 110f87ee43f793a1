// The throughput benchmarks' arithmetic and result line.
#pragma once

#include <cstdint>
#include <string>

namespace pinvale::console {

inline constexpr int BENCH_TRANSFERS = 1000;

enum class Benchmark { Write, Read };

// t1 - t0 modulo 2^32, so a wrap of the counter between the reads is harmless.
std::uint32_t ElapsedTicks(std::uint32_t t0, std::uint32_t t1);
// 1000 transfers in `elapsed` milliseconds, per second; infinity for 0.
double TransferRate(std::uint32_t elapsed);
std::string FormatBenchResult(Benchmark benchmark, std::uint32_t elapsed);

} // namespace pinvale::console
