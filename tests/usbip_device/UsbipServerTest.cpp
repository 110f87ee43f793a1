// The server mode on the host, without a kernel: the tests play Debian's usbip
// client on the loopback, with the device list and import requests, bad ones,
// and the URB traffic that follows an import on the same connection.
#include "UsbipDiscovery.h"
#include "UsbipServer.h"
#include "StopSignal.h"
#include "UsbipWire.h"
#include "VirtualPinvale.h"
#include "WireBytes.h"

#include "PinvaleFirmware.h"
#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pinvale;
using namespace pinvale::usbip;
using namespace pinvale::usbip::test_bytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Offsets of the device record in a list reply, and its size with one
// interface, as the USB/IP protocol document of the kernel tables them.
constexpr std::size_t LIST_COUNT = 0x08;
constexpr std::size_t LIST_FIRST = 0x0C;
constexpr std::size_t RECORD_BUSID = 0x100;
constexpr std::size_t RECORD_BUSNUM = 0x120;
constexpr std::size_t RECORD_SPEED = 0x128;
constexpr std::size_t RECORD_VENDOR = 0x12C;
constexpr std::size_t RECORD_PRODUCT = 0x12E;
constexpr std::size_t RECORD_RELEASE = 0x130;
constexpr std::size_t RECORD_CLASS = 0x132;
constexpr std::size_t RECORD_CONFIGURATION = 0x135;
constexpr std::size_t RECORD_CONFIGURATIONS = 0x136;
constexpr std::size_t RECORD_INTERFACES = 0x137;
constexpr std::size_t RECORD_WITH_ONE_INTERFACE = 0x138 + 4;
constexpr std::size_t IMPORT_REPLY_SIZE = 8 + 0x138;

Bytes Request(std::uint16_t version, std::uint16_t code)
{
    Bytes bytes(8, 0);
    PutBigEndian16(&bytes[0], version);
    PutBigEndian16(&bytes[2], code);
    return bytes;
}

Bytes ImportRequest(const std::string& busidField)
{
    Bytes bytes = Request(0x0111, 0x8003);
    Bytes field(32, 0);
    std::copy_n(busidField.begin(), std::min<std::size_t>(busidField.size(), 32), field.begin());
    bytes.insert(bytes.end(), field.begin(), field.end());
    return bytes;
}

Bytes Prefix(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::string TextAt(const Bytes& bytes, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(&bytes[offset]));
}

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
    const ExportRecord record = DescribeExport(device, "1-2", 1, 3, SPEED_FULL);
    EXPECT_EQ(record.configurationValue, 1);
    ASSERT_EQ(record.interfaces.size(), 1u);
    EXPECT_EQ(record.interfaces[0].interfaceClass, 0x03);  // HID
    EXPECT_EQ(device.SetReportCount() + device.GetReportCount(), 0u) << "reading descriptors sent reports";

    ExportRecord second = record;
    second.busid = "1-3";
    const Bytes list = EncodeDeviceList({record, second});
    ASSERT_EQ(list.size(), LIST_FIRST + 2 * RECORD_WITH_ONE_INTERFACE);
    EXPECT_EQ(GetBigEndian16(&list[0]), 0x0111);
    EXPECT_EQ(GetBigEndian16(&list[2]), 0x0005);
    EXPECT_EQ(GetBigEndian32(&list[4]), 0);
    EXPECT_EQ(GetBigEndian32(&list[LIST_COUNT]), 2);
    const std::uint8_t* r = &list[LIST_FIRST];
    EXPECT_EQ(TextAt(list, LIST_FIRST), "pinvale-usbip/1-2");
    EXPECT_EQ(TextAt(list, LIST_FIRST + RECORD_BUSID), "1-2");
    EXPECT_EQ(GetBigEndian32(r + RECORD_BUSNUM), 1);
    EXPECT_EQ(GetBigEndian32(r + RECORD_BUSNUM + 4), 3);
    EXPECT_EQ(GetBigEndian32(r + RECORD_SPEED), 2);
    EXPECT_EQ(GetBigEndian16(r + RECORD_VENDOR), 0x1209);
    EXPECT_EQ(GetBigEndian16(r + RECORD_PRODUCT), 0x0042);
    EXPECT_EQ(GetBigEndian16(r + RECORD_RELEASE), 0x0203);
    EXPECT_EQ(r[RECORD_CLASS], 0);  // the class is given per interface
    EXPECT_EQ(r[RECORD_CONFIGURATION], 1);
    EXPECT_EQ(r[RECORD_CONFIGURATIONS], 1);
    EXPECT_EQ(r[RECORD_INTERFACES], 1);
    EXPECT_EQ((Bytes{r + 0x138, r + 0x13C}), (Bytes{0x03, 0, 0, 0}));
    EXPECT_EQ(TextAt(list, LIST_FIRST + RECORD_WITH_ONE_INTERFACE + RECORD_BUSID), "1-3");

    const Bytes accepted = EncodeImportReply(record);
    ASSERT_EQ(accepted.size(), IMPORT_REPLY_SIZE) << "an import reply carries no interfaces";
    EXPECT_EQ(GetBigEndian16(&accepted[2]), 0x0003);
    EXPECT_EQ(TextAt(accepted, 8 + RECORD_BUSID), "1-2");
    EXPECT_EQ(GetBigEndian16(&accepted[8 + RECORD_VENDOR]), 0x1209);
    EXPECT_EQ(EncodeImportRefusal(OP_STATUS_BUSY), (Bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2}));
}

// The server plays usbipd on 127.0.0.1 with two devices (IDs 3 and 7, bus IDs
// 1-1 and 1-2) on a thread of its own; SIGUSR1 stands in for SIGTERM.
volatile std::sig_atomic_t g_serverStop = 0;
void OnServerStop(int) { g_serverStop = 1; }

class LoopbackServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<std::unique_ptr<ExportedDevice>> devices;
        for (const std::uint8_t id : {3, 7}) {
            DeviceIdentity identity;
            identity.manufacturer = "maker@example.org";
            devices.push_back(std::make_unique<ExportedDevice>(identity));
            devices.back()->firmware.SetId(id);
        }
        m_server = std::make_unique<UsbipServer>(std::move(devices));
        ASSERT_EQ(m_server->Listen("127.0.0.1", 0), "");
        ASSERT_NE(m_server->Port(), 0);

        test::StopSignalMasks masks;
        ASSERT_TRUE(test::BlockStopSignal(OnServerStop, masks));
        const sigset_t waitMask = masks.waitMask;
        m_thread = std::thread([this, waitMask] { m_ranToStop = m_server->Run(g_serverStop, waitMask); });
        pthread_sigmask(SIG_SETMASK, &masks.before, nullptr);
    }
    void TearDown() override
    {
        StopServer();
        for (const int fd : m_open) close(fd);
        g_serverStop = 0;
    }

    // Stops the server as the program does on SIGTERM; its states by bus ID.
    std::map<std::string, std::map<std::string, std::string>> StopServer()
    {
        if (!m_thread.joinable()) return {};
        pthread_kill(m_thread.native_handle(), SIGUSR1);
        m_thread.join();
        m_server->EndImports();
        std::map<std::string, std::map<std::string, std::string>> states;
        std::istringstream lines(m_server->DescribeStates());
        std::string busid;
        for (std::string line; std::getline(lines, line);) {
            const auto equals = line.find('=');
            if (line.rfind("busid=", 0) == 0) busid = line.substr(equals + 1);
            else states[busid][line.substr(0, equals)] = line.substr(equals + 1);
        }
        return states;
    }

    int Connect()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(m_server->Port());
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        // A server that stops answering fails the test instead of hanging it.
        const timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        m_open.push_back(fd);
        return fd;
    }
    static void Send(int fd, const Bytes& bytes)
    {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Everything up to the server's close; nothing when it does not close.
    static std::optional<Bytes> ReceiveUntilClosed(int fd)
    {
        Bytes all;
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got == 0) return all;
            if (got < 0) return std::nullopt;
            all.insert(all.end(), chunk, chunk + got);
        }
    }
    static Bytes Receive(int fd, std::size_t size)
    {
        Bytes bytes(size);
        const ssize_t got = recv(fd, bytes.data(), size, MSG_WAITALL);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }
    // One request on a connection of its own, and all that came back.
    std::optional<Bytes> Exchange(const Bytes& request, bool closeOurSide = false)
    {
        const int fd = Connect();
        Send(fd, request);
        if (closeOurSide) shutdown(fd, SHUT_WR);
        return ReceiveUntilClosed(fd);
    }
    // Imports a device; the connection then carries its URB traffic.
    int Import(const std::string& busid)
    {
        const int fd = Connect();
        Send(fd, ImportRequest(busid));
        const Bytes reply = Receive(fd, IMPORT_REPLY_SIZE);
        EXPECT_EQ(reply.size(), IMPORT_REPLY_SIZE);
        if (reply.size() == IMPORT_REPLY_SIZE) {
            EXPECT_EQ(GetBigEndian32(&reply[4]), 0);
            EXPECT_EQ(TextAt(reply, 8 + RECORD_BUSID), busid);
        }
        return fd;
    }
    // A control transfer on an imported device's connection.
    static Bytes Control(int fd, std::uint32_t seqnum, std::array<std::uint8_t, 8> setup, Bytes out = {})
    {
        const bool in = (setup[0] & 0x80) != 0;
        Bytes packet(HEADER_SIZE, 0);
        PutBigEndian32(&packet[0], CMD_SUBMIT);
        PutBigEndian32(&packet[4], seqnum);
        PutBigEndian32(&packet[12], in ? DIR_IN : DIR_OUT);
        PutBigEndian32(&packet[24], setup[6] | (setup[7] << 8));
        std::copy(setup.begin(), setup.end(), packet.begin() + 40);
        packet.insert(packet.end(), out.begin(), out.end());
        Send(fd, packet);
        const Bytes header = Receive(fd, HEADER_SIZE);
        if (header.size() != HEADER_SIZE || GetBigEndian32(&header[0]) != static_cast<std::int32_t>(RET_SUBMIT) ||
            GetBigEndian32(&header[4]) != static_cast<std::int32_t>(seqnum))
            return {};
        return in ? Receive(fd, static_cast<std::size_t>(GetBigEndian32(&header[24]))) : header;
    }

    std::unique_ptr<UsbipServer> m_server;
    std::thread m_thread;
    bool m_ranToStop = false;
    std::vector<int> m_open;
};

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
    const Bytes noDevice{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 4};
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
    const Bytes descriptor = Control(fd, 1, {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0});
    ASSERT_EQ(descriptor.size(), 18u);
    EXPECT_EQ(descriptor[8] | (descriptor[9] << 8), PINVALE_VENDOR_ID);
    Control(fd, 2, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_READ_ID, 0, 0, 0, 0, 0, 0, 0});
    const Bytes value = Control(fd, 3, {0xA1, 0x01, 0x00, 0x03, 0, 0, 8, 0});
    ASSERT_EQ(value.size(), 8u);
    EXPECT_EQ(value[1], 7) << "the reply came from another device than 1-2";
    Control(fd, 4, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_WRITE_ID, 42, 0, 0, 0, 0, 0, 0});

    // The client detaches: the device is free again, and kept what it was told.
    shutdown(fd, SHUT_RDWR);
    auto states = StopServer();
    EXPECT_TRUE(m_ranToStop);
    EXPECT_EQ(states["1-2"]["id"], "42");
    EXPECT_EQ(states["1-2"]["imports"], "1");
    EXPECT_EQ(states["1-2"]["end"], "detached");
    EXPECT_EQ(states["1-1"]["id"], "3");
    EXPECT_EQ(states["1-1"]["imports"], "0");
    EXPECT_EQ(states["1-1"]["set_reports"], "0");
}

TEST_F(LoopbackServer, ImportedDeviceIsBusyUntilItsClientLetsGo)
{
    const int first = Import("1-1");
    const Bytes busy{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2};
    EXPECT_EQ(Exchange(ImportRequest("1-1")), busy);
    // The other device is still free, and the list still shows both, as usbipd's does.
    const int other = Import("1-2");
    EXPECT_EQ(Control(other, 1, {0x80, 0x00, 0, 0, 0, 0, 2, 0}).size(), 2u);
    const std::optional<Bytes> list = Exchange(Request(0x0111, 0x8005));
    ASSERT_TRUE(list.has_value() && list->size() > LIST_COUNT + 4);
    EXPECT_EQ(GetBigEndian32(&(*list)[LIST_COUNT]), 2);

    shutdown(first, SHUT_RDWR);
    // The import's thread notices the close on its own time: ask until it is free.
    Bytes again;
    for (int i = 0; i < 200; ++i) {
        const int fd = Connect();
        Send(fd, ImportRequest("1-1"));
        again = Receive(fd, 8);
        if (again != busy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(again, (Bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0})) << "1-1 did not come free";
    auto states = StopServer();
    EXPECT_EQ(states["1-1"]["imports"], "2");
}

// A stop with imports running cuts their connections, as a dropped link
// would: the client sees its connection end, and the server ends cleanly.
TEST_F(LoopbackServer, StopCutsTheRunningImports)
{
    const int fd = Import("1-1");
    Control(fd, 1, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_WRITE_ID, 9, 0, 0, 0, 0, 0, 0});
    auto states = StopServer();
    EXPECT_TRUE(m_ranToStop);
    EXPECT_EQ(ReceiveUntilClosed(fd), Bytes{}) << "the client's connection did not end";
    EXPECT_EQ(states["1-1"]["id"], "9");
    EXPECT_EQ(states["1-1"]["end"], "detached");
    EXPECT_TRUE(m_server->Clean());
}

TEST_F(LoopbackServer, BrokenUrbStreamEndsThatImportWithAnError)
{
    const int fd = Import("1-2");
    Bytes garbage(HEADER_SIZE, 0);
    PutBigEndian32(&garbage[0], 0x77);
    Send(fd, garbage);
    EXPECT_EQ(ReceiveUntilClosed(fd), Bytes{});
    auto states = StopServer();
    EXPECT_EQ(states["1-2"]["end"], "error");
    EXPECT_EQ(states["1-1"]["end"], "detached");
    EXPECT_FALSE(m_server->Clean());
}

// The server answers one request at a time: a client that connects and sends
// nothing is dropped after a short wait instead of holding up the others.
TEST_F(LoopbackServer, SilentClientDoesNotStallTheServer)
{
    const int silent = Connect();
    const std::optional<Bytes> list = Exchange(Request(0x0111, 0x8005));
    ASSERT_TRUE(list.has_value()) << "the list was not answered while a silent client was connected";
    EXPECT_EQ(list->size(), LIST_FIRST + 2 * RECORD_WITH_ONE_INTERFACE);
    EXPECT_EQ(ReceiveUntilClosed(silent), Bytes{}) << "the silent client was not dropped";
}

TEST(UsbipServerListen, RefusesABadAddressAndABusyPort)
{
    UsbipServer first({});
    ASSERT_EQ(first.Listen("127.0.0.1", 0), "");
    UsbipServer second({});
    EXPECT_NE(second.Listen("127.0.0.1", first.Port()).find("Address already in use"), std::string::npos);
    UsbipServer third({});
    EXPECT_EQ(third.Listen("localhost", 0), "not an IPv4 address: localhost");
}

} // namespace
