// The device search shared by CMorvikPinvale and the C interface: list the
// interfaces that may be Pinvale devices, open each, check its IDs, strings
// and report length and, when a caller asks for one ID, probe it.
#pragma once

#include "HidPlatform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pinvale::search {

// Owns a platform handle: closed on destruction unless released.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(hid::Handle handle) : m_handle(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : m_handle(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = other.release();
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    hid::Handle get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    hid::Handle release() { return std::exchange(m_handle, nullptr); }
    void reset()
    {
        if (m_handle != nullptr) hid::Close(std::exchange(m_handle, nullptr));
    }

private:
    hid::Handle m_handle = nullptr;
};

// Why a Pinvale device that the search met is not offered for use.
enum class Refusal {
    None,
    Open,            // the interface could not be opened (`failure` says why)
    NotPinvale,      // opened, but its IDs or strings are another device's
    ReportLength,    // its report length could not be read (`failure` says why)
    ReportTooShort,  // its report cannot hold every report layout
    OtherId,         // usable, but it answered another ID than the one asked for
    NoId,            // usable, but its ID could not be asked (`failure` says why)
};

// One interface as the search left it: `handle` is open only when `refusal`
// is None.
struct Candidate {
    std::string path;
    OwnedHandle handle;
    Refusal refusal = Refusal::None;
    hid::Failure failure;
    std::uint16_t reportLength = 0;  // as read from the device; 0 when unknown
};

// Returns true to end the search.
using Visitor = std::function<bool(Candidate&)>;

// Visits the Pinvale devices present, in the platform's enumeration order,
// refused ones included; an interface that cannot be opened only when the
// platform knew its IDs without opening it, since otherwise nothing tells it
// is a Pinvale device. With an `id` other than ANY_DEVICE_ID each usable
// device is asked for its ID; no other report is sent. False when the
// platform's list cannot be read (hid::LastFailure() says why).
bool ForEachPinvale(std::uint8_t id, const Visitor& visit);

// Opens the interface at `path` and checks that it is a usable Pinvale
// device, without asking its ID. A path that the platform lists but knows,
// without opening it, to be another device is not opened. Nothing when the
// platform's list cannot be read (hid::LastFailure() says why).
std::optional<Candidate> ExaminePath(const std::string& path);

// The ID probe: a read-ID value request under the device's exchange lock.
// Nothing when the lock or either transfer fails.
std::optional<std::uint8_t> ReadDeviceId(hid::Handle handle, std::size_t reportLength);

} // namespace pinvale::search
