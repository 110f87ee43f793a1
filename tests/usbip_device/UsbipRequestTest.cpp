// The request a client sends first, taken from the bytes as they arrive.
#include "UsbipRequest.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

using namespace pinvale::usbip;
using namespace pinvale::usbip::test_bytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The 8-byte header, padded with zeros to `size`.
Bytes Header(std::uint16_t version, std::uint16_t code, std::size_t size = 8)
{
    // Zero-filled buffer, so the version lands big-endian in bytes 0–1, the code in bytes 2–3, and
    // every byte after stays zero; Header(0x0111, 0x8005) gives 01 11 80 05 00 00 00 00.
    Bytes bytes(size, 0);
    PutBigEndian16(&bytes[0], version);
    PutBigEndian16(&bytes[2], code);
    return bytes;
}

Bytes Import(const std::string& busid)
{
    // An import is the 8-byte header plus a 32-byte bus ID field, 40 bytes in all; the text is
    // copied in from offset 8 and the rest of the field keeps its zeros.
    Bytes bytes = Header(0x0111, 0x8003, 8 + 32);
    std::copy(busid.begin(), busid.end(), bytes.begin() + 8);
    return bytes;
}

TEST(ClientRequest, EachPrefixAsksForTheRestAndTheWholeIsRead)
{
    struct Case {
        const char* what;
        Bytes request;
        RequestKind kind;
        std::optional<std::string> busid;
    };
    const Case cases[] = {
        {"device list", Header(0x0111, 0x8005), RequestKind::DeviceList, std::nullopt},
        {"import", Import("1-2"), RequestKind::Import, "1-2"},
        {"import without a bus ID", Import(""), RequestKind::Import, std::nullopt},
        {"another version", Header(0x0106, 0x8005), RequestKind::Refused, std::nullopt},
        {"device info, not served", Header(0x0111, 0x8002), RequestKind::Refused, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes sent = c.request;
        // The extra byte checks that the parsed size stops at the request's own end and does not
        // swallow what follows.
        sent.push_back(0x99);  // the URB traffic behind it is not the request's
        const ClientRequest whole = ParseClientRequest(sent);
        EXPECT_EQ(whole.kind, c.kind);
        EXPECT_EQ(whole.size, c.request.size());
        EXPECT_EQ(whole.busid, c.busid);
        EXPECT_EQ(whole.refusal.empty(), c.kind != RequestKind::Refused);
        // Every strict prefix, the empty one included, must be Incomplete and ask for at least one
        // more byte but never past the whole request, so the parser can be fed bytes as they
        // arrive.
        for (std::size_t size = 0; size < c.request.size(); ++size) {
            const ClientRequest part = ParseClientRequest(std::span(c.request).first(size));
            EXPECT_EQ(part.kind, RequestKind::Incomplete) << size << " bytes";
            EXPECT_GT(part.size, size) << "asks for no more after " << size << " bytes";
            EXPECT_LE(part.size, c.request.size());
        }
    }
}

TEST(ClientRequest, LogTextKeepsPrintableAsciiOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {"1-1", "1-1"},
        {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
        {"\x1b[31m", "\\x1b[31m"},
        {"back\\slash", "back\\x5cslash"},
        {"\x7f\x80\xff", "\\x7f\\x80\\xff"},
        {"", ""},
    };
    // Control bytes, DEL, bytes from 0x80 up and the backslash itself become lowercase \xNN, so an
    // escaped backslash can't be mistaken for an escape.
    for (const auto& [text, escaped] : cases) EXPECT_EQ(EscapeForLog(text), escaped);
}

} // namespace
