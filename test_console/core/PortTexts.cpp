#include "PortTexts.h"

#include "PinvaleProtocol.h"

namespace pinvale::console {

std::optional<std::array<std::string, 3>> AnalogTexts(const std::uint8_t* reply)
{
    const StateReply state = DecodeStateReply(reply);
    const std::optional<ReadMode> mode = state.Mode();
    if (!mode) return std::nullopt;
    const std::uint16_t values[3] = {state.adc0, state.adc2, state.adc3};
    const int channels = AnalogChannelCount(*mode);
    std::array<std::string, 3> texts;
    for (int channel = 0; channel < 3; ++channel) {
        texts[static_cast<std::size_t>(channel)] =
            channel < channels ? std::to_string(values[channel]) : std::string("---");
    }
    return texts;
}

} // namespace pinvale::console
