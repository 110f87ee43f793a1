// The server mode on the host, without a kernel: the tests play Debian's usbip
// client on the loopback, with the device list and import requests, bad ones,
// and the URB traffic that follows an import on the same connection.
#include "LoopbackServer.h"
#include "UsbipDiscovery.h"
#include "UsbipServer.h"
#include "UsbipWire.h"
#include "VirtualPinvale.h"

#include "PinvaleFirmware.h"
#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace pinvale;
using namespace pinvale::usbip;
using namespace pinvale::usbip::test;

namespace {

// The bus ID is the text before the first NUL of the 32-byte field; an empty result, or a field
// with no NUL at all, yields nothing.
TEST(UsbipDiscovery, BusidIsTheTextBeforeTheFirstNul)
{
    struct Case {
        std::string field;  // padded with NULs to 32 bytes
        std::optional<std::string> busid;
    };
    const Case cases[] = {
        {"1-1", "1-1"},
        {std::string("1-2\0junk", 8), "1-2"},
        {std::string(31, '7'), std::string(31, '7')},
        {std::string(32, '7'), std::nullopt},  // no room for the NUL: it would run past the field
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Zero-initialised, so each shorter case is NUL-padded to BUSID_SIZE.
        std::array<std::uint8_t, BUSID_SIZE> field{};
        std::copy(c.field.begin(), c.field.end(), field.begin());
        EXPECT_EQ(DecodeBusid(field), c.busid) << c.field;
    }
}

TEST(UsbipDiscovery, RecordComesFromTheDescriptorsAndListsAtTheDocumentedOffsets)
{
    sim::PinvaleFirmware firmware;
    DeviceIdentity identity;
    identity.vendorId = 0x1209;
    identity.productId = 0x0042;
    identity.release = 0x0203;
    VirtualPinvale device(identity, firmware);
    // Bus number 1, device number 3 and SPEED_FULL are passed in; configuration and interfaces
    // must come from the device's descriptors.
    const ExportRecord record = DescribeExport(device, "1-2", 1, 3, SPEED_FULL);
    EXPECT_EQ(record.configurationValue, 1);
    ASSERT_EQ(record.interfaces.size(), 1u);
    EXPECT_EQ(record.interfaces[0].interfaceClass, 0x03);  // HID
    // Building the record must only read descriptors, so neither report counter may move.
    EXPECT_EQ(device.SetReportCount() + device.GetReportCount(), 0u) << "reading descriptors sent reports";

    ExportRecord second = record;
    second.busid = "1-3";
    // The second record differs only in its bus ID, which checks that records are laid out one
    // after the other at RECORD_WITH_ONE_INTERFACE apart.
    const Bytes list = EncodeDeviceList({record, second});
    ASSERT_EQ(list.size(), LIST_FIRST + 2 * RECORD_WITH_ONE_INTERFACE);
    // Reply header: version 0x0111, reply code 0x0005, status 0, then the device count at
    // LIST_COUNT.
    EXPECT_EQ(GetBigEndian16(&list[0]), 0x0111);
    EXPECT_EQ(GetBigEndian16(&list[2]), 0x0005);
    EXPECT_EQ(GetBigEndian32(&list[4]), 0);
    EXPECT_EQ(GetBigEndian32(&list[LIST_COUNT]), 2);
    const std::uint8_t* r = &list[LIST_FIRST];
    // The record opens with a path text built from the bus ID.
    EXPECT_EQ(TextAt(list, LIST_FIRST), "pinvale-usbip/1-2");
    EXPECT_EQ(TextAt(list, LIST_FIRST + RECORD_BUSID), "1-2");
    EXPECT_EQ(GetBigEndian32(r + RECORD_BUSNUM), 1);
    EXPECT_EQ(GetBigEndian32(r + RECORD_BUSNUM + 4), 3);
    // SPEED_FULL goes on the wire as 2.
    EXPECT_EQ(GetBigEndian32(r + RECORD_SPEED), 2);
    EXPECT_EQ(GetBigEndian16(r + RECORD_VENDOR), 0x1209);
    EXPECT_EQ(GetBigEndian16(r + RECORD_PRODUCT), 0x0042);
    EXPECT_EQ(GetBigEndian16(r + RECORD_RELEASE), 0x0203);
    EXPECT_EQ(r[RECORD_CLASS], 0);  // the class is given per interface
    EXPECT_EQ(r[RECORD_CONFIGURATION], 1);
    EXPECT_EQ(r[RECORD_CONFIGURATIONS], 1);
    EXPECT_EQ(r[RECORD_INTERFACES], 1);
    // The single interface entry starts at record offset 0x138: class 0x03 followed by three zero
    // bytes.
    EXPECT_EQ((Bytes{r + 0x138, r + 0x13C}), (Bytes{0x03, 0, 0, 0}));
    EXPECT_EQ(TextAt(list, LIST_FIRST + RECORD_WITH_ONE_INTERFACE + RECORD_BUSID), "1-3");

    // An import reply is the header plus the record without its interface entries, so its size is
    // fixed at IMPORT_REPLY_SIZE whatever the device has.
    const Bytes accepted = EncodeImportReply(record);
    ASSERT_EQ(accepted.size(), IMPORT_REPLY_SIZE) << "an import reply carries no interfaces";
    EXPECT_EQ(GetBigEndian16(&accepted[2]), 0x0003);
    EXPECT_EQ(TextAt(accepted, 8 + RECORD_BUSID), "1-2");
    EXPECT_EQ(GetBigEndian16(&accepted[8 + RECORD_VENDOR]), 0x1209);
    // A refusal is the 8-byte header alone with the status in its last byte; busy is 2.
    EXPECT_EQ(EncodeImportRefusal(OP_STATUS_BUSY), (Bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2}));
}

TEST_F(LoopbackServer, AnswersEachRequestOrClosesOnBadInput)
{
    struct Case {
        const char* what;
        Bytes request;
        bool closeOurSide;            // the client stops sending after the request
        std::optional<Bytes> reply;   // the reply's first 8 bytes; nothing: closed without a reply
        std::size_t size;             // the whole reply's size
    };
    const Bytes listed{0x01, 0x11, 0x00, 0x05, 0, 0, 0, 0};
    // Status 4 is what every import of a bus ID that isn't exported gets, exact matches only.
    const Bytes noDevice{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 4};
    // Unsupported versions and request codes are closed without a reply (size 0); input cut short
    // is closed once the client stops sending.
    const Case cases[] = {
        {"device list", Request(0x0111, 0x8005), false, listed, LIST_FIRST + 2 * RECORD_WITH_ONE_INTERFACE},
        {"import of a bus ID that is not exported", ImportRequest("2-1"), false, noDevice, 8},
        {"import of a prefix of an exported bus ID", ImportRequest("1-"), false, noDevice, 8},
        {"import with an empty bus ID", ImportRequest(""), false, noDevice, 8},
        {"import whose bus ID fills the field without a NUL", ImportRequest(std::string(32, '1')), false, noDevice, 8},
        {"another protocol version", Request(0x0106, 0x8005), false, std::nullopt, 0},
        {"a request code that is not served (device info)", Request(0x0111, 0x8002), false, std::nullopt, 0},
        {"a reply code sent as a request", Request(0x0111, 0x0005), false, std::nullopt, 0},
        {"a header cut short", Bytes{0x01, 0x11, 0x80}, true, std::nullopt, 0},
        {"an import whose bus ID is cut short", Prefix(ImportRequest("1-1"), 20), true, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With closeOurSide the client half-closes, so a short request can only end by the server
        // closing.
        const std::optional<Bytes> reply = Exchange(c.request, c.closeOurSide);
        ASSERT_TRUE(reply.has_value()) << "the server neither answered nor closed";
        EXPECT_EQ(reply->size(), c.size);
        if (c.reply) {
            ASSERT_GE(reply->size(), 8u);
            EXPECT_EQ(Bytes(reply->begin(), reply->begin() + 8), *c.reply);
        }
    }
    // The server is still there, and lists both devices.
    const std::optional<Bytes> list = Exchange(Request(0x0111, 0x8005));
    ASSERT_TRUE(list.has_value());
    ASSERT_GT(list->size(), LIST_COUNT + 4);
    EXPECT_EQ(GetBigEndian32(&(*list)[LIST_COUNT]), 2);
}

TEST_F(LoopbackServer, ImportCarriesTheUrbTrafficOfThatDevice)
{
    const int fd = Import("1-2");
    // Standard GET_DESCRIPTOR for the device descriptor, 18 bytes; idVendor sits little-endian at
    // bytes 8–9.
    const Bytes descriptor = Control(fd, 1, {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0});
    ASSERT_EQ(descriptor.size(), 18u);
    EXPECT_EQ(descriptor[8] | (descriptor[9] << 8), PINVALE_VENDOR_ID);
    // HID SET_REPORT with wValue 0x0300, a feature report with ID 0, carrying the READ_ID command.
    Control(fd, 2, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_READ_ID, 0, 0, 0, 0, 0, 0, 0});
    // GET_REPORT fetches the answer; the fixture's 1-2 reports 7 in byte 1, which tells the two
    // devices apart.
    const Bytes value = Control(fd, 3, {0xA1, 0x01, 0x00, 0x03, 0, 0, 8, 0});
    ASSERT_EQ(value.size(), 8u);
    EXPECT_EQ(value[1], 7) << "the reply came from another device than 1-2";
    // The id written here must show up as 42 in the state taken at stop.
    Control(fd, 4, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_WRITE_ID, 42, 0, 0, 0, 0, 0, 0});

    // The client detaches: the device is free again, and kept what it was told.
    shutdown(fd, SHUT_RDWR);
    // StopServer returns each device's state keyed by bus ID.
    auto states = StopServer();
    EXPECT_TRUE(m_ranToStop);
    EXPECT_EQ(states["1-2"]["id"], "42");
    EXPECT_EQ(states["1-2"]["imports"], "1");
    EXPECT_EQ(states["1-2"]["end"], "detached");
    // 1-1 was never imported and got no reports, so it must be untouched.
    EXPECT_EQ(states["1-1"]["id"], "3");
    EXPECT_EQ(states["1-1"]["imports"], "0");
    EXPECT_EQ(states["1-1"]["set_reports"], "0");
}

TEST_F(LoopbackServer, ImportedDeviceIsBusyUntilItsClientLetsGo)
{
    const int first = Import("1-1");
    // Status 2 means busy: 1-1 is already held by the first connection.
    const Bytes busy{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2};
    EXPECT_EQ(Exchange(ImportRequest("1-1")), busy);
    // The other device is still free, and the list still shows both, as usbipd's does.
    const int other = Import("1-2");
    // Standard GET_STATUS, 2 bytes, shows the second import works while the first is held.
    EXPECT_EQ(Control(other, 1, {0x80, 0x00, 0, 0, 0, 0, 2, 0}).size(), 2u);
    const std::optional<Bytes> list = Exchange(Request(0x0111, 0x8005));
    ASSERT_TRUE(list.has_value() && list->size() > LIST_COUNT + 4);
    EXPECT_EQ(GetBigEndian32(&(*list)[LIST_COUNT]), 2);

    shutdown(first, SHUT_RDWR);
    // The import's thread notices the close on its own time: ask until it is free.
    Bytes again;
    // Up to 200 tries 10 ms apart, about 2 s, for the import thread to see the close.
    for (int i = 0; i < 200; ++i) {
        const int fd = Connect();
        Send(fd, ImportRequest("1-1"));
        again = Receive(fd, 8);
        if (again != busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(again, (Bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0})) << "1-1 did not come free";
    auto states = StopServer();
    // Two imports counted: the first one and the one that succeeded after the release.
    EXPECT_EQ(states["1-1"]["imports"], "2");
}

// A stop with imports running cuts their connections, as a dropped link
// would: the client sees its connection end, and the server ends cleanly.
TEST_F(LoopbackServer, StopCutsTheRunningImports)
{
    const int fd = Import("1-1");
    // The id written just before the stop must survive it.
    Control(fd, 1, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_WRITE_ID, 9, 0, 0, 0, 0, 0, 0});
    auto states = StopServer();
    EXPECT_TRUE(m_ranToStop);
    EXPECT_EQ(ReceiveUntilClosed(fd), Bytes{}) << "the client's connection did not end";
    EXPECT_EQ(states["1-1"]["id"], "9");
    EXPECT_EQ(states["1-1"]["end"], "detached");
    // Clean holds here because every import ended by detaching; compare the error case below.
    EXPECT_TRUE(m_server->Clean());
}

TEST_F(LoopbackServer, BrokenUrbStreamEndsThatImportWithAnError)
{
    const int fd = Import("1-2");
    Bytes garbage(HEADER_SIZE, 0);
    // A command word the URB stream does not accept, so this import ends with an error.
    PutBigEndian32(&garbage[0], 0x77);
    Send(fd, garbage);
    EXPECT_EQ(ReceiveUntilClosed(fd), Bytes{});
    auto states = StopServer();
    EXPECT_EQ(states["1-2"]["end"], "error");
    EXPECT_EQ(states["1-1"]["end"], "detached");
    // One import ending in error is enough for Clean to report false.
    EXPECT_FALSE(m_server->Clean());
}

// A client that connects and sends nothing holds up no one, and is dropped
// at its deadline.
TEST_F(LoopbackServer, SilentClientDoesNotStallTheServer)
{
    // Connected but never sends a byte.
    const int silent = Connect();
    const std::optional<Bytes> list = Exchange(Request(0x0111, 0x8005));
    ASSERT_TRUE(list.has_value()) << "the list was not answered while a silent client was connected";
    EXPECT_EQ(list->size(), LIST_FIRST + 2 * RECORD_WITH_ONE_INTERFACE);
    EXPECT_EQ(ReceiveUntilClosed(silent), Bytes{}) << "the silent client was not dropped";
}

TEST(UsbipServerListen, RefusesABadAddressAndABusyPort)
{
    UsbipServer first({});
    // An empty string means success; port 0 lets the system pick a free port, which Port() then
    // reports.
    ASSERT_EQ(first.Listen("127.0.0.1", 0), "");
    UsbipServer second({});
    // The second bind fails and the error text comes from the system.
    EXPECT_NE(second.Listen("127.0.0.1", first.Port()).find("Address already in use"), std::string::npos);
    UsbipServer third({});
    // Host names are not resolved; only a numeric IPv4 address is taken.
    EXPECT_EQ(third.Listen("localhost", 0), "not an IPv4 address: localhost");
}

} // namespace
