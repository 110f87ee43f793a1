/*
 * Holds the console rules that can be checked without a window, each computed only from its
 * arguments. The ID field is read with the semantics of a C "%d" scan. Other rules cover the
 * system-command mask, the centring of the minimised icon and the packing of line check boxes into
 * a row byte. The rest turn a state reply into analog texts and give the benchmark's elapsed time,
 * rate and result line.
 */
#include "ConsoleRules.h"

#include "PinvaleProtocol.h"

#include <limits>

namespace pinvale::console {

namespace {

bool IsCSpace(QChar c)
{
    // The six C white-space characters; any other Unicode space ends the leading skip.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsAsciiDigit(QChar c)
{
    // Only ASCII digits count, so any other Unicode digit ends the number.
    return c >= u'0' && c <= u'9';
}

} // namespace

IdFieldResult ParseIdField(const QString& fullText)
{
    // Only the first 63 characters are read; anything beyond them is ignored, not rejected.
    const QString text = fullText.left(ID_FIELD_MAX_CHARS);
    qsizetype at = 0;
    while (at < text.size() && IsCSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // An empty field, white space alone or a sign with no digit after it all give NotAnInteger
    // with no value.
    if (at >= text.size() || !IsAsciiDigit(text[at])) return {IdFieldOutcome::NotAnInteger, std::nullopt};

    // Accumulate with the sign applied, pinned at the 32-bit ends.
    constexpr long long low = std::numeric_limits<std::int32_t>::min();
    constexpr long long high = std::numeric_limits<std::int32_t>::max();
    long long value = 0;
    for (; at < text.size() && IsAsciiDigit(text[at]); ++at) {
        const int digit = text[at].unicode() - u'0';
        // With the sign applied as it goes, "-300" runs through 0, -3, -30 and -300, and ends as
        // OutOfRange with the value -300.
        value = negative ? value * 10 - digit : value * 10 + digit;
        // Clamping on every digit keeps the value inside long long however many digits follow:
        // "99999999999" ends at 2147483647.
        if (value < low) value = low;
        if (value > high) value = high;
    }
    const auto number = static_cast<std::int32_t>(value);
    // Example: "  42abc" gives 42 and Accepted; "256" gives 256 and OutOfRange.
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

bool IsAboutCommand(std::uint32_t systemCommand)
{
    constexpr std::uint32_t aboutCommand = 0x0010;
    // Example: 0x0013 and 0x001F both match; 0x0020 does not.
    return (systemCommand & 0xFFF0u) == aboutCommand;
}

QPoint MinimisedIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight)
{
    // The +1 rounds halves up: with a client 101 wide and an icon 32 wide, (101 - 32 + 1) / 2 =
    // 35.
    return QPoint((clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2);
}

std::uint8_t RowByte(bool pb5, bool pb4, bool pb3, bool pb0)
{
    return static_cast<std::uint8_t>((pb5 ? LINE_PB5 : 0) | (pb4 ? LINE_PB4 : 0) | (pb3 ? LINE_PB3 : 0)
                                     | (pb0 ? LINE_PB0 : 0));
}

std::optional<std::array<QString, 3>> AnalogTexts(const std::uint8_t* reply)
{
    const StateReply state = DecodeStateReply(reply);
    const std::optional<ReadMode> mode = state.Mode();
    if (!mode) return std::nullopt;
    // Channels at or beyond the mode's count show "---": with a count of 1, only ADC0 gets a
    // number.
    const std::uint16_t values[3] = {state.adc0, state.adc2, state.adc3};
    const int channels = AnalogChannelCount(*mode);
    std::array<QString, 3> texts;
    for (int channel = 0; channel < 3; ++channel) {
        texts[static_cast<std::size_t>(channel)] =
            channel < channels ? QString::number(values[channel]) : QStringLiteral("---");
    }
    return texts;
}

std::uint32_t ElapsedTicks(std::uint32_t t0, std::uint32_t t1)
{
    // Unsigned subtraction wraps: t0 0xFFFFFFF0 and t1 0x10 give 0x20.
    return t1 - t0;
}

double TransferRate(std::uint32_t elapsed)
{
    if (elapsed == 0) return std::numeric_limits<double>::infinity();
    // Example: 250 ms gives 1000000 / 250 = 4000.
    return 1000000.0 / static_cast<double>(elapsed);
}

QString FormatBenchResult(Benchmark benchmark, std::uint32_t elapsed)
{
    // The elapsed count is shown unsigned: it is a 32-bit unsigned count.
    const char* format = benchmark == Benchmark::Write
                             ? "write time = %u[ms] --> 4bit x %3.1ftimes/sec\n"
                             : "read time = %u[ms] --> 4bit x %3.1ftimes/sec\n";
    // Qt's formatter writes a decimal point in every locale; the C library's
    // would follow the user's locale, which the application object installs
    // on Unix, and could write a comma.
    return QString::asprintf(format, static_cast<unsigned>(elapsed), TransferRate(elapsed));
}

} // namespace pinvale::console
