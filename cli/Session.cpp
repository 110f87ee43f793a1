#include "Session.h"


#include <cstdio>
#include <vector>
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
    const DeviceList list;
    for (int i = 0; i < list.Count(); ++i) {
        if (list[i].open_error == PINVALE_ERROR_ACCESS) return list[i].path;
    }
    return std::nullopt;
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

bool Matches(const Selection& selection, const pinvale_device_info& entry)
{
    return (!selection.id || entry.id == *selection.id) && (!selection.serial || *selection.serial == entry.serial) &&
           (!selection.bus || *selection.bus == entry.bus_location);
}

// "with serial J-01 on bus 1-1.4", for messages.
std::string Wanted(const Selection& selection)
{
    std::string text;
    if (selection.id) text += " with ID " + std::to_string(*selection.id);
    if (selection.serial) text += " with serial " + *selection.serial;
    if (selection.bus) text += " on bus " + *selection.bus;
    return text;
}

// A device that could not be opened has no serial number or port in the
// list: " PATH is a Pinvale device but you may not open it ..." for the first.
std::string Unread(const DeviceList& list)
{
    for (int i = 0; i < list.Count(); ++i) {
        const pinvale_device_info& entry = list[i];
        if (entry.open_error == PINVALE_ERROR_ACCESS) return " " + DeniedMessage(entry.path, entry.error_detail);
        if (entry.open_error != PINVALE_SUCCESS)
            return " " + std::string(entry.path) + " could not be read: " + entry.error_detail + ".";
    }
    return {};
}

// The path of the one listed device that has the serial number and port
// chain asked for; the list's reason when that device cannot be opened.
std::string ListedPath(const Selection& selection)
{
    const DeviceList list;
    if (list.Count() < 0)
        throw DeviceError(std::string("Listing the devices failed: ") + pinvale_last_error(nullptr) + ".");
    std::vector<const pinvale_device_info*> found;
    for (int i = 0; i < list.Count(); ++i) {
        if (Matches(selection, list[i])) found.push_back(&list[i]);
    }
    if (found.empty()) throw DeviceError("No Pinvale device" + Wanted(selection) + " was found." + Unread(list));
    if (found.size() > 1) {
        std::string paths;
        for (const pinvale_device_info* entry : found) paths += std::string(paths.empty() ? "" : ", ") + entry->path;
        throw DeviceError(std::to_string(found.size()) + " Pinvale devices" + Wanted(selection) + " are attached (" +
                          paths + "): pick one with --path or --bus.");
    }
    const pinvale_device_info& entry = *found.front();
    if (entry.open_error == PINVALE_ERROR_ACCESS) throw DeviceError(DeniedMessage(entry.path, entry.error_detail));
    if (entry.open_error != PINVALE_SUCCESS)
        throw DeviceError("Opening the device failed: " + std::string(entry.path) + ": " + entry.error_detail + ".");
    return entry.path;
}

} // namespace

DeviceLink& Session::Open()
{
    if (m_link) return *m_link;
    pinvale_device* device = nullptr;
    if (m_selection.serial || m_selection.bus) {
        // The list already read every device's serial number and port chain:
        // the device is opened by the path it gives.
        Selection byPath;
        byPath.path = ListedPath(m_selection);
        const int code = pinvale_open_path(byPath.path->c_str(), &device);
        if (code != PINVALE_SUCCESS) throw DeviceError(OpenFailure(byPath, code));
        return Adopt(device);
    }
    const int code = m_selection.path ? pinvale_open_path(m_selection.path->c_str(), &device)
                                      : pinvale_open(m_selection.id.value_or(PINVALE_ANY_ID), &device);
    if (code != PINVALE_SUCCESS) throw DeviceError(OpenFailure(m_selection, code));
    return Adopt(device);
}

DeviceLink& Session::Adopt(pinvale_device* device)
{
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
