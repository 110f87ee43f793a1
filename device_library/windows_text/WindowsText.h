// UTF-8 texts to and from the UTF-16 that the Windows API takes and gives.
// Shared by the Windows HID backend and the console's Win32 view; a static
// library of its own, so the shipped DLL uses it without exporting it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pinvale::text {

// Nothing when `units` is not well-formed UTF-16 (a lone surrogate).
std::optional<std::string> Utf8FromUtf16(std::wstring_view units);
// Nothing when `text` is not well-formed UTF-8.
std::optional<std::wstring> Utf16FromUtf8(std::string_view text);

// A system error text (FormatMessage's "File not found.\r\n") without its
// closing period and line break, so that a message can go on after it:
// "File not found (error 2)". Pure, so it is tested on every platform.
constexpr std::string_view WithoutClosingPunctuation(std::string_view text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace pinvale::text
