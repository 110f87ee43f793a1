/*
 * Packs four line check boxes into a row byte and turns a decoded state reply into the three
 * analog texts. The reply itself decides which channels carry a value.
 */
#include "PortTexts.h"

#include "PinvaleProtocol.h"

namespace pinvale::console {

std::uint8_t RowByte(bool pb5, bool pb4, bool pb3, bool pb0)
{
    return static_cast<std::uint8_t>((pb5 ? LINE_PB5 : 0) | (pb4 ? LINE_PB4 : 0) | (pb3 ? LINE_PB3 : 0)
                                     | (pb0 ? LINE_PB0 : 0));
}

std::optional<std::array<QString, 3>> AnalogTexts(const std::uint8_t* reply)
{
    const StateReply state = DecodeStateReply(reply);
    // An unknown mode returns nothing, so the caller leaves all three texts unchanged.
    if (!state.Mode()) return std::nullopt;
    std::array<QString, 3> texts;
    for (int channel = 0; channel < 3; ++channel) {
        const std::optional<std::uint16_t> value = state.ChannelValue(channel);
        // A channel without a value shows NO_VALUE_TEXT instead of a number.
        texts[static_cast<std::size_t>(channel)] = value ? QString::number(*value) : QString::fromLatin1(NO_VALUE_TEXT);
    }
    return texts;
}

} // namespace pinvale::console
