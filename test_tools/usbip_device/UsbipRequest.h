// The one request a client sends on a new connection, before any URB traffic:
// the device list or an import. Taken from the bytes received so far, so that
// a server can collect them as they come without waiting on the client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pinvale::usbip {

enum class RequestKind {
    Incomplete,  // more bytes are needed: `size` says how many in all
    DeviceList,
    Import,
    Refused,     // another version or code: `refusal` says which, for the log
};

struct ClientRequest {
    RequestKind kind = RequestKind::Incomplete;
    // The bytes the request takes in all (when incomplete: as far as known).
    std::size_t size = 0;
    // Import: the bus ID, nothing when its field held none.
    std::optional<std::string> busid;
    std::string refusal;
};

// Reads the request at the start of `received`; bytes beyond `size` are not
// part of it.
ClientRequest ParseClientRequest(std::span<const std::uint8_t> received);

// `text` with every byte outside printable ASCII (and the backslash) written
// as \xNN, so that a client's text cannot forge or garble a log line.
std::string EscapeForLog(const std::string& text);

} // namespace pinvale::usbip
