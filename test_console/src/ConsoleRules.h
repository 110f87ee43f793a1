// Rules of the console that need no window: reading the ID field, the About
// command's mask, where a minimised window draws its icon, the row byte of a
// line of check boxes, decoding a state reply into texts, and the benchmark's
// arithmetic and result line.
#pragma once

#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace pinvale::console {

// --- ID field ---------------------------------------------------------------
inline constexpr int ID_FIELD_MAX_CHARS = 63;
inline constexpr std::int32_t ID_MIN = 0;
inline constexpr std::int32_t ID_MAX = 255;

enum class IdFieldOutcome { Accepted, NotAnInteger, OutOfRange };

struct IdFieldResult {
    IdFieldOutcome outcome = IdFieldOutcome::NotAnInteger;
    // The number read, when there was one. Numbers beyond the 32-bit range are
    // pinned to its ends, so they stay out of range instead of wrapping.
    std::optional<std::int32_t> value;
};

// Reads the field like "%d": at most ID_FIELD_MAX_CHARS characters, leading
// white space, an optional sign, decimal digits, the rest ignored; then checks
// the range 0 to 255.
IdFieldResult ParseIdField(const QString& text);
QString IdFieldWarning(IdFieldOutcome outcome);

// --- About command ----------------------------------------------------------
// The platform keeps the low four bits of a system command for itself.
bool IsAboutCommand(std::uint32_t systemCommand);

// --- Minimised window -------------------------------------------------------
// Top left corner of an icon centred in a client area, rounding as the
// platform's integer division does (toward zero).
QPoint MinimisedIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

// --- Polling ----------------------------------------------------------------
// Auto Polling reads the state once per period.
inline constexpr int POLLING_PERIOD_MS = 50;

// --- Lines ------------------------------------------------------------------
// PB5 bit 3, PB4 bit 2, PB3 bit 1, PB0 bit 0.
std::uint8_t RowByte(bool pb5, bool pb4, bool pb3, bool pb0);

// The texts of ADC0, ADC2 and ADC3 for a state reply (at least 9 bytes), or
// nullopt when its mode code is not a known one and the texts stay as they are.
std::optional<std::array<QString, 3>> AnalogTexts(const std::uint8_t* reply);

// --- Benchmarks -------------------------------------------------------------
inline constexpr int BENCH_TRANSFERS = 1000;

enum class Benchmark { Write, Read };

// t1 - t0 modulo 2^32, so a wrap of the counter between the reads is harmless.
std::uint32_t ElapsedTicks(std::uint32_t t0, std::uint32_t t1);
// 1000 transfers in `elapsed` milliseconds, per second; infinity for 0.
double TransferRate(std::uint32_t elapsed);
QString FormatBenchResult(Benchmark benchmark, std::uint32_t elapsed);

} // namespace pinvale::console
