/*
 * Turns a state reply into the port panel's three analog texts, with NO_VALUE_TEXT for channels
 * its mode does not read; an unknown mode gives none, so the texts stay as they are.
 */
#include "PortTexts.h"

#include "PinvaleProtocol.h"

namespace pinvale::console {

std::optional<std::array<std::string, 3>> AnalogTexts(const std::uint8_t* reply)
{
    const StateReply state = DecodeStateReply(reply);
    if (!state.Mode()) return std::nullopt;
    std::array<std::string, 3> texts;
    for (int channel = 0; channel < 3; ++channel) {
        const std::optional<std::uint16_t> value = state.ChannelValue(channel);
        texts[static_cast<std::size_t>(channel)] = value ? std::to_string(*value) : std::string(NO_VALUE_TEXT);
    }
    return texts;
}

} // namespace pinvale::console
