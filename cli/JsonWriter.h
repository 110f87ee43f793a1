// A flat builder for one JSON object on one line: keys keep the order in
// which they were added, strings are escaped, numbers that are not finite
// become null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pinvale::cli {

// `text` as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view text);

class JsonObject {
public:
    JsonObject& AddString(std::string_view key, std::string_view value);
    JsonObject& AddInteger(std::string_view key, std::int64_t value);
    // Written with `decimals` digits after the point; NaN and infinities as null.
    JsonObject& AddReal(std::string_view key, double value, int decimals);
    JsonObject& AddBool(std::string_view key, bool value);
    JsonObject& AddNull(std::string_view key);
    JsonObject& AddObject(std::string_view key, const JsonObject& value);
    JsonObject& AddIntegerArray(std::string_view key, const std::vector<std::int64_t>& values);

    std::string Text() const;

private:
    JsonObject& AddRaw(std::string_view key, std::string raw);

    std::string m_members;
};

} // namespace pinvale::cli
