// Finding and opening Pinvale devices, written once against the HID platform
// interface.
#include "DeviceSearch.h"

#include "ExchangeLock.h"
#include "ReplyGet.h"
#include "ReportBuffer.h"

#include "PinvaleBuildConfig.h"
#include "PinvaleProtocol.h"
#include "MorvikPinvale.h"

#include <algorithm>
#include <vector>

namespace pinvale::search {

namespace {

hid::InterfaceFilter PinvaleFilter()
{
    return {hid::Attributes{PINVALE_VENDOR_ID, PINVALE_PRODUCT_ID}, std::string(PINVALE_MANUFACTURER),
            std::string(PINVALE_PRODUCT)};
}

// The three identity tests in their order; a string is fetched only when every
// earlier test has passed. Strings must be equal code unit for code unit.
bool IsPinvale(hid::Handle handle)
{
    hid::Attributes attributes;
    if (!hid::GetAttributes(handle, attributes) || attributes.vendorId != PINVALE_VENDOR_ID ||
        attributes.productId != PINVALE_PRODUCT_ID)
        return false;
    std::string text;
    if (!hid::GetManufacturerString(handle, text) || text != PINVALE_MANUFACTURER) return false;
    return hid::GetProductString(handle, text) && text == PINVALE_PRODUCT;
}

// Opens one interface and checks its identity and report length.
Candidate Examine(const std::string& path)
{
    Candidate candidate;
    candidate.path = path;
    OwnedHandle handle(hid::Open(path));
    if (!handle) {
        candidate.refusal = Refusal::Open;
        candidate.failure = hid::LastFailure();
        return candidate;
    }
    if (!IsPinvale(handle.get())) {
        candidate.refusal = Refusal::NotPinvale;
        return candidate;
    }
    if (!hid::GetFeatureReportLength(handle.get(), candidate.reportLength)) {
        candidate.refusal = Refusal::ReportLength;
        candidate.failure = hid::LastFailure();
        candidate.reportLength = 0;
        return candidate;
    }
    // A device whose report is too short for the report layout could never
    // be used safely.
    if (candidate.reportLength < MIN_REPORT_LENGTH) {
        candidate.refusal = Refusal::ReportTooShort;
        return candidate;
    }
    candidate.handle = std::move(handle);
    return candidate;
}

// Whether the caller hears of this candidate: a device that cannot be opened
// counts only when its IDs were known to match before opening.
bool IsShown(const Candidate& candidate, const hid::InterfaceInfo& info)
{
    if (candidate.refusal == Refusal::NotPinvale) return false;
    return candidate.refusal != Refusal::Open || info.knownIds.has_value();
}

// Keeps the candidate only when it answers `id`.
void AskId(Candidate& candidate, std::uint8_t id)
{
    const std::optional<std::uint8_t> answer = ReadDeviceId(candidate.handle.get(), candidate.reportLength);
    if (answer == id) return;
    candidate.handle.reset();
    candidate.refusal = answer ? Refusal::OtherId : Refusal::NoId;
    if (!answer) candidate.failure = hid::LastFailure();
}

} // namespace

bool ForEachPinvale(std::uint8_t id, const Visitor& visit)
{
    std::vector<hid::InterfaceInfo> interfaces;
    if (!hid::EnumerateInterfaces(PinvaleFilter(), interfaces)) return false;
    for (const hid::InterfaceInfo& info : interfaces) {
        Candidate candidate = Examine(info.path);
        if (!IsShown(candidate, info)) continue;
        if (candidate.handle && id != ANY_DEVICE_ID) AskId(candidate, id);
        if (visit(candidate)) break;
    }
    return true;
}

std::optional<Candidate> ExaminePath(const std::string& path)
{
    const auto lists = [&path](const hid::InterfaceFilter& filter) -> std::optional<bool> {
        std::vector<hid::InterfaceInfo> interfaces;
        if (!hid::EnumerateInterfaces(filter, interfaces)) return std::nullopt;
        return std::any_of(interfaces.begin(), interfaces.end(),
                           [&](const hid::InterfaceInfo& info) { return info.path == path; });
    };
    const std::optional<bool> mayBePinvale = lists(PinvaleFilter());
    if (!mayBePinvale) return std::nullopt;
    if (!*mayBePinvale) {
        // Listed only without the filter: known to be another device. A path
        // the platform does not list at all (a link to a node, say) is tried.
        const std::optional<bool> listed = lists({});
        if (!listed) return std::nullopt;
        if (*listed) {
            Candidate other;
            other.path = path;
            other.refusal = Refusal::NotPinvale;
            return other;
        }
    }
    return Examine(path);
}

std::optional<std::uint8_t> ReadDeviceId(hid::Handle handle, std::size_t reportLength)
{
    ReportBuffer report(reportLength);
    if (!report) return hid::NoteFailure(hid::FailureKind::NoMemory, 0, "ID probe: out of memory"), std::nullopt;
    const ExchangeLock lock(handle);
    if (!lock) return std::nullopt;
    return RequestValue(
        report.data(), reportLength, CMD_READ_ID,
        [&](const std::uint8_t* bytes) { return hid::SetFeature(handle, bytes, reportLength); },
        [&](std::uint8_t* bytes) { return GetReply(handle, bytes, reportLength); });
}

} // namespace pinvale::search
