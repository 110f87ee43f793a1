// The ID field of the identity panel: read like "%d", then range-checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pinvale::console {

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
// `text` is UTF-8.
IdFieldResult ParseIdField(std::string_view text);
std::string IdFieldWarning(IdFieldOutcome outcome);

} // namespace pinvale::console
