// The device search shared by CMorvikPinvale and the C interface: which HID
// interfaces may be Pinvale devices, opening one and telling whether it is.
#pragma once

#include "HidPlatform.h"

#include <cstdint>
#include <optional>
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

// What became of one interface: `handle` is open when it is a Pinvale device;
// `openFailure` is set when it could not even be opened.
struct Candidate {
    OwnedHandle handle;
    std::optional<hid::Failure> openFailure;
};

// Whether IDs learned without opening say the interface may be a Pinvale device.
bool MayMatch(const hid::InterfaceInfo& info);

// Opens an interface that may match and checks its IDs and strings, fetching
// each string only when every earlier test has passed. An interface whose
// known IDs cannot match is never opened.
Candidate OpenPinvale(const hid::InterfaceInfo& info);

// Whether a feature report of this length holds every report layout.
bool UsableReportLength(std::uint16_t length);

} // namespace pinvale::search
