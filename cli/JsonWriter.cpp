/*
 * Builds JSON text by appending. Each Add method turns its value into literal JSON and hands it to
 * AddRaw, which appends the quoted key, a colon and the value to m_members. Text wraps the members
 * in braces, and a nested object goes in as its finished Text. JsonQuote escapes keys and string
 * values one UTF-8 sequence at a time.
 */
#include "JsonWriter.h"
#include "SafeText.h"

#include <cmath>
#include <cstdio>

namespace pinvale::cli {

// Invalid UTF-8 (a serial number is whatever bytes a device sends) becomes
// U+FFFD, the replacement character, so that the output stays valid JSON.
std::string JsonQuote(std::string_view text)
{
    std::string quoted = "\"";
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            quoted += "\\ufffd";
            text.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = text.substr(0, length);
        text.remove_prefix(length);
        // Only a single-byte sequence can be one of the characters below, since every multi-byte
        // UTF-8 sequence starts with a byte of 0x80 or above.
        const char c = sequence.front();
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        case '\b': quoted += "\\b"; break;
        case '\f': quoted += "\\f"; break;
        default:
            if (length == 1 && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                quoted += escape;
            } else {
                quoted += sequence;
            }
        }
    }
    return quoted + "\"";
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string raw)
{
    // A comma goes before every member but the first, so the members need no trimming.
    if (!m_members.empty()) m_members += ',';
    m_members += JsonQuote(key);
    m_members += ':';
    m_members += raw;
    return *this;
}

JsonObject& JsonObject::AddString(std::string_view key, std::string_view value)
{
    return AddRaw(key, JsonQuote(value));
}

JsonObject& JsonObject::AddInteger(std::string_view key, std::int64_t value)
{
    return AddRaw(key, std::to_string(value));
}

JsonObject& JsonObject::AddReal(std::string_view key, double value, int decimals)
{
    // JSON has no NaN or infinity, hence null.
    if (!std::isfinite(value)) return AddNull(key);
    char text[64];
    // %.*f takes the precision from `decimals`, so 3.14159 with 2 decimals gives 3.14.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return AddRaw(key, text);
}

JsonObject& JsonObject::AddBool(std::string_view key, bool value)
{
    return AddRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::AddNull(std::string_view key)
{
    return AddRaw(key, "null");
}

JsonObject& JsonObject::AddObject(std::string_view key, const JsonObject& value)
{
    return AddRaw(key, value.Text());
}

JsonObject& JsonObject::AddIntegerArray(std::string_view key, const std::vector<std::int64_t>& values)
{
    std::string raw = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) raw += ',';
        raw += std::to_string(values[i]);
    }
    return AddRaw(key, raw + "]");
}

std::string JsonObject::Text() const
{
    return "{" + m_members + "}";
}

} // namespace pinvale::cli
