/*
 * Reads a client's first request from whatever bytes have arrived so far, and escapes client text
 * before it is logged. Parsing runs in two stages. First it reads the fixed operation header and
 * checks its version and code. For an import it then reads the bus ID field that follows. Until
 * each stage has its bytes, the result stays Incomplete, and its size is the total the caller
 * should have read by then.
 */
#include "UsbipRequest.h"

#include "UsbipDiscovery.h"

#include <cstdio>

namespace pinvale::usbip {
namespace {

std::string Hex4(unsigned value)
{
    char text[8];
    // The mask keeps the value to 16 bits, so "%04x" writes exactly four digits and the eight-byte
    // buffer always fits.
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

ClientRequest Refuse(std::string why)
{
    ClientRequest request;
    request.kind = RequestKind::Refused;
    request.size = OP_HEADER_SIZE;
    request.refusal = std::move(why);
    return request;
}

} // namespace

ClientRequest ParseClientRequest(std::span<const std::uint8_t> received)
{
    ClientRequest request;
    request.size = OP_HEADER_SIZE;
    // A short buffer gives Incomplete with size OP_HEADER_SIZE, so the caller reads exactly the
    // header first.
    if (received.size() < OP_HEADER_SIZE) return request;
    const OpHeader header = DecodeOpHeader(received.first<OP_HEADER_SIZE>());
    // The version is checked before the code, so a request of another version is refused whatever
    // its code.
    if (header.version != PROTOCOL_VERSION)
        return Refuse("request of protocol version " + Hex4(header.version) + " refused; this server speaks " +
                      Hex4(PROTOCOL_VERSION));
    if (header.code == OP_REQ_DEVLIST) {
        request.kind = RequestKind::DeviceList;
        return request;
    }
    if (header.code != OP_REQ_IMPORT) return Refuse("unknown request " + Hex4(header.code) + " refused");
    // The size is raised before the length check, so an import holding only its header comes back
    // Incomplete, asking for OP_HEADER_SIZE + BUSID_SIZE bytes in all.
    request.size = OP_HEADER_SIZE + BUSID_SIZE;
    if (received.size() < request.size) return request;
    request.kind = RequestKind::Import;
    request.busid = DecodeBusid(received.subspan<OP_HEADER_SIZE, BUSID_SIZE>());
    return request;
}

std::string EscapeForLog(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A newline (0x0a) becomes \x0a, and a backslash becomes \x5c, so no escape already in the
        // client's text can be mistaken for one made here.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            escaped += c;
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            escaped += code;
        }
    }
    return escaped;
}

} // namespace pinvale::usbip
