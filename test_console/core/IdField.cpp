#include "IdField.h"

#include <limits>

namespace pinvale::console {

namespace {

bool IsCSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

IdFieldResult ParseIdField(const QString& fullText)
{
    const QString text = fullText.left(ID_FIELD_MAX_CHARS);
    qsizetype at = 0;
    while (at < text.size() && IsCSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at >= text.size() || !IsAsciiDigit(text[at])) return {IdFieldOutcome::NotAnInteger, std::nullopt};

    // Accumulate with the sign applied, pinned at the 32-bit ends.
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    long long value = 0;
    for (; at < text.size() && IsAsciiDigit(text[at]); ++at) {
        const int digit = text[at].unicode() - u'0';
        value = negative ? value * 10 - digit : value * 10 + digit;
        if (value < low) value = low;
        if (value > high) value = high;
    }
    const auto number = static_cast<std::int32_t>(value);
    const bool inRange = number >= ID_MIN && number <= ID_MAX;
    return {inRange ? IdFieldOutcome::Accepted : IdFieldOutcome::OutOfRange, number};
}

QString IdFieldWarning(IdFieldOutcome outcome)
{
    switch (outcome) {
    case IdFieldOutcome::NotAnInteger: return QStringLiteral("Enter an integer.");
    case IdFieldOutcome::OutOfRange:
        return QStringLiteral("Enter an integer between %1 and %2.").arg(ID_MIN).arg(ID_MAX);
    case IdFieldOutcome::Accepted: break;
    }
    return QString();
}

} // namespace pinvale::console
