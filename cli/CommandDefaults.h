// What the commands take when an option is left out: the commands use these
// and their help texts state them.
#pragma once

#include "PinvaleProtocol.h"
#include "Throughput.h"

#include <cstdint>

namespace pinvale::cli {

// watch --interval
inline constexpr std::uint32_t WATCH_INTERVAL_MS = 50;
// write --mask: every line takes its data bit.
inline constexpr std::uint8_t WRITE_MASK = ALL_LINES;
// bench --count
inline constexpr std::uint32_t BENCH_COUNT = throughput::DEFAULT_TRANSFERS;

} // namespace pinvale::cli
