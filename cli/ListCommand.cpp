// pinvale list (alias scan): every attached Pinvale device, also the ones
// this user may not open, from the library's device list.
#include "Arguments.h"
#include "Session.h"

#include <string>

namespace pinvale::cli {
namespace {

std::string OrDash(const char* text)
{
    // An empty string prints as "-" in the text line; `text` must not be null, since it is read
    // directly.
    return *text != '\0' ? std::string(text) : std::string("-");
}

std::string NumberOrDash(int value)
{
    // Any negative value counts as unknown and shows as "-".
    return value >= 0 ? std::to_string(value) : std::string("-");
}

JsonObject& AddNumberOrNull(JsonObject& json, std::string_view key, int value)
{
    // The JSON counterpart: negative numbers and empty texts become null, so scripts see a missing
    // value rather than a sentinel.
    return value >= 0 ? json.AddInteger(key, value) : json.AddNull(key);
}

JsonObject& AddTextOrNull(JsonObject& json, std::string_view key, const char* text)
{
    return *text != '\0' ? json.AddString(key, text) : json.AddNull(key);
}

JsonObject EntryJson(const pinvale_device_info& entry)
{
    JsonObject json;
    json.AddString("command", "list").AddString("path", entry.path);
    AddNumberOrNull(json, "id", entry.id);
    AddNumberOrNull(json, "version", entry.version);
    // A report length of 0 or less is passed as -1, so it also comes out null.
    AddNumberOrNull(json, "report_length", entry.report_length > 0 ? entry.report_length : -1);
    AddTextOrNull(json, "bus_location", entry.bus_location);
    AddTextOrNull(json, "serial", entry.serial);
    // JSON takes the library's short error name, while the text line uses the longer error text
    // followed by the detail in parentheses.
    json.AddString("access", entry.open_error == PINVALE_SUCCESS ? "ok" : pinvale_error_name(entry.open_error));
    AddTextOrNull(json, "error", entry.error_detail);
    return json;
}

std::string EntryText(const pinvale_device_info& entry)
{
    std::string access = "ok";
    if (entry.open_error != PINVALE_SUCCESS)
        access = std::string(pinvale_error_text(entry.open_error)) + " (" + entry.error_detail + ")";
    return std::string(entry.path) + "  ID " + NumberOrDash(entry.id) + "  version " + NumberOrDash(entry.version) +
           "  report " + NumberOrDash(entry.report_length > 0 ? entry.report_length : -1) + "  bus " +
           OrDash(entry.bus_location) + "  serial " + OrDash(entry.serial) + "  " + access;
}

} // namespace

int RunList(Session& session, const CommandArgs&)
{
    // Selectors are refused rather than ignored, because list always shows every device.
    if (session.Selected().Any()) {
        throw UsageError("list shows every device: --id, --path, --serial and --bus do not apply to it.");
    }
    const DeviceList list;
    // A negative count means the list could not be read; the last error asked for without a handle
    // gives the reason.
    if (list.Count() < 0)
        throw DeviceError(std::string("Listing the devices failed: ") + pinvale_last_error(nullptr) + ".");
    // Standard output carries one line per device and nothing else, so that
    // `pinvale list | wc -l` counts them.
    if (list.Count() == 0) session.Io().err << "No Pinvale device is attached.\n";
    // Print gets both forms of each entry, one per device.
    for (int i = 0; i < list.Count(); ++i) session.Print(EntryJson(list[i]), EntryText(list[i]));
    return EXIT_OK;
}

} // namespace pinvale::cli
