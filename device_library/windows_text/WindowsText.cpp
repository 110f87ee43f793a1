/*
 * Converts text between UTF-8 and UTF-16 with the Win32 conversion calls, each in two passes: a
 * measuring call with no output buffer, then a conversion into a string of exactly the measured
 * size. Both calls pass the flag that makes invalid input fail rather than be replaced, so
 * ill-formed input yields nothing.
 */
#include "WindowsText.h"

#include <windows.h>

#include <climits>
#include <cstddef>

namespace pinvale::text {

std::optional<std::string> Utf8FromUtf16(std::wstring_view units)
{
    // An empty view is answered here, because a zero count would make the measuring call return 0,
    // which the check below reads as failure.
    if (units.empty()) return std::string();
    // The API takes the length as an int, so longer views cannot be passed at all.
    if (units.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int count = static_cast<int>(units.size());
    // The first call measures, the second converts into exactly that room.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), count, nullptr, 0, nullptr,
                                         nullptr);
    if (size <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    // Any count other than the measured size, 0 on failure included, gives nothing.
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), count, text.data(), size, nullptr,
                            nullptr) != size)
        return std::nullopt;
    return text;
}

std::optional<std::wstring> Utf16FromUtf8(std::string_view text)
{
    // Same as the other direction: empty input never reaches the API, whose zero result would
    // count as failure.
    if (text.empty()) return std::wstring();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring units(static_cast<std::size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, units.data(), size) != size)
        return std::nullopt;
    return units;
}

} // namespace pinvale::text
