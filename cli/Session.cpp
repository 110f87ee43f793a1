#include "Session.h"

#include <ostream>

namespace pinvale::cli {

const std::string* CommandArgs::Value(std::string_view name) const
{
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

Session::Session(Streams streams, const Environment& environment, bool json, std::optional<std::uint8_t> id)
    : m_streams(streams), m_environment(environment), m_json(json), m_id(id)
{
}

DeviceLink& Session::Open()
{
    if (m_link) return *m_link;
    if (m_device.Initialize(m_id.value_or(ANY_DEVICE_ID)) == 0) {
        std::string message = m_id ? "No Pinvale device with ID " + std::to_string(*m_id) + " was found."
                                   : std::string("No Pinvale device was found.");
        if (m_environment.explainMissingDevice) {
            if (const std::optional<std::string> reason = m_environment.explainMissingDevice()) {
                message += "\n" + *reason;
            }
        }
        throw DeviceError(message);
    }
    m_link.emplace(m_device);
    return *m_link;
}

void Session::Print(const JsonObject& json, const std::string& text)
{
    m_streams.out << (m_json ? json.Text() : text) << '\n' << std::flush;
}

std::ostream& Session::Chatter()
{
    return m_json ? m_streams.err : m_streams.out;
}

} // namespace pinvale::cli
