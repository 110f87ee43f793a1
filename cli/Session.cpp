#include "Session.h"


#include <cstdio>
#include <ostream>

namespace pinvale::cli {

const std::string* CommandArgs::Value(std::string_view name) const
{
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

Session::Session(Streams streams, const Environment& environment, bool json, Selection selection, bool verbose)
    : m_streams(streams), m_environment(environment), m_json(json), m_selection(std::move(selection)),
      m_verbose(verbose)
{
}

namespace {

// -v: every report on standard error, as "set" or "get" and its bytes in hex.
extern "C" void ShowReport(void* context, int kind, const unsigned char* report, int length, int result)
{
    std::ostream& err = *static_cast<std::ostream*>(context);
    std::string line = kind == PINVALE_REPORT_SET ? "set" : "get";
    char byte[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, " %02x", report[i]);
        line += byte;
    }
    if (result != PINVALE_SUCCESS) line += std::string("  (") + pinvale_error_text(result) + ")";
    err << line << '\n';
}

// The first device that the list says this user may not open.
std::optional<std::string> DeniedDevice()
{
    pinvale_device_info* list = nullptr;
    const int count = pinvale_list_devices(&list);
    std::optional<std::string> path;
    for (int i = 0; i < count && !path; ++i) {
        if (list[i].open_error == PINVALE_ERROR_ACCESS) path = list[i].path;
    }
    pinvale_free_device_list(list);
    return path;
}

std::string DeniedMessage(const std::string& path, const std::string& detail)
{
#if defined(PINVALE_UDEV_RULE)
    (void)detail;
    return path + " is a Pinvale device but you may not open it: see the udev rule installed at " PINVALE_UDEV_RULE
                  ".";
#else
    return path + " is a Pinvale device but you may not open it (" + detail + ").";
#endif
}

std::string OpenFailure(const Selection& selection, int code)
{
    const std::string detail = pinvale_last_error(nullptr);
    if (code == PINVALE_ERROR_ACCESS) {
        const std::optional<std::string> path = selection.path ? selection.path : DeniedDevice();
        if (path) return DeniedMessage(*path, detail);
    }
    if (code == PINVALE_ERROR_NOT_FOUND && !selection.path) {
        return selection.id ? "No Pinvale device with ID " + std::to_string(*selection.id) + " was found."
                            : std::string("No Pinvale device was found.");
    }
    return "Opening the device failed: " + detail + ".";
}

} // namespace

DeviceLink& Session::Open()
{
    if (m_link) return *m_link;
    pinvale_device* device = nullptr;
    const int code = m_selection.path ? pinvale_open_path(m_selection.path->c_str(), &device)
                                      : pinvale_open(m_selection.id.value_or(PINVALE_ANY_ID), &device);
    if (code != PINVALE_SUCCESS) throw DeviceError(OpenFailure(m_selection, code));
    m_link.emplace(device);
    if (m_verbose) pinvale_set_report_callback(device, ShowReport, &m_streams.err);
    return *m_link;
}

void Session::Print(const JsonObject& json, const std::string& text)
{
    m_streams.out << (m_json ? json.Text() : text) << '\n' << std::flush;
    if (!m_streams.out) throw OutputError();
}

std::ostream& Session::Chatter()
{
    return m_json ? m_streams.err : m_streams.out;
}

} // namespace pinvale::cli
