// The server mode on the loopback, as the tests see it: the request bytes of
// Debian's usbip client, the offsets of its replies, and a fixture that runs
// a server with two devices on a thread of its own.
#pragma once

#include "StopSignal.h"
#include "UsbipServer.h"
#include "UsbipWire.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pinvale::usbip::test {

using Bytes = std::vector<std::uint8_t>;
using namespace pinvale::usbip::test_bytes;

// Offsets of the device record in a list reply, and its size with one
// interface, as the USB/IP protocol document of the kernel tables them.
inline constexpr std::size_t LIST_COUNT = 0x08;
inline constexpr std::size_t LIST_FIRST = 0x0C;
inline constexpr std::size_t RECORD_BUSID = 0x100;
inline constexpr std::size_t RECORD_BUSNUM = 0x120;
inline constexpr std::size_t RECORD_SPEED = 0x128;
inline constexpr std::size_t RECORD_VENDOR = 0x12C;
inline constexpr std::size_t RECORD_PRODUCT = 0x12E;
inline constexpr std::size_t RECORD_RELEASE = 0x130;
inline constexpr std::size_t RECORD_CLASS = 0x132;
inline constexpr std::size_t RECORD_CONFIGURATION = 0x135;
inline constexpr std::size_t RECORD_CONFIGURATIONS = 0x136;
inline constexpr std::size_t RECORD_INTERFACES = 0x137;
inline constexpr std::size_t RECORD_WITH_ONE_INTERFACE = 0x138 + 4;
inline constexpr std::size_t IMPORT_REPLY_SIZE = 8 + 0x138;

inline Bytes Request(std::uint16_t version, std::uint16_t code)
{
    Bytes bytes(8, 0);
    PutBigEndian16(&bytes[0], version);
    PutBigEndian16(&bytes[2], code);
    return bytes;
}

inline Bytes ImportRequest(const std::string& busidField)
{
    Bytes bytes = Request(0x0111, 0x8003);
    Bytes field(32, 0);
    std::copy_n(busidField.begin(), std::min<std::size_t>(busidField.size(), 32), field.begin());
    bytes.insert(bytes.end(), field.begin(), field.end());
    return bytes;
}

inline Bytes Prefix(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

inline std::string TextAt(const Bytes& bytes, std::size_t offset)
{
    return std::string(reinterpret_cast<const char*>(&bytes[offset]));
}

// The server plays usbipd on 127.0.0.1 with two devices (IDs 3 and 7, bus IDs
// 1-1 and 1-2) on a thread of its own; SIGUSR1 stands in for SIGTERM. Its
// limits are short, so that a deadline passes within a test, and it logs to
// the test.
inline volatile std::sig_atomic_t g_serverStop = 0;
inline void OnServerStop(int) { g_serverStop = 1; }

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
        m_server = std::make_unique<UsbipServer>(std::move(devices), Limits(), [this](std::function<void()> body) {
            if (m_threadsFail) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        }, [this](const std::string& line) {
            const std::lock_guard<std::mutex> lock(m_logMutex);
            m_log.push_back(line);
        });
        ASSERT_EQ(m_server->Listen("127.0.0.1", 0), "");
        ASSERT_NE(m_server->Port(), 0);

        StopSignalMasks masks;
        ASSERT_TRUE(BlockStopSignal(OnServerStop, masks));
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

    static ServerLimits Limits()
    {
        ServerLimits limits;
        limits.requestDeadline = std::chrono::milliseconds(500);
        limits.maxWaitingRequests = 4;
        limits.peerTimeout = std::chrono::milliseconds(1000);
        limits.acceptPause = std::chrono::milliseconds(20);
        return limits;
    }
    std::vector<std::string> LogLines()
    {
        const std::lock_guard<std::mutex> lock(m_logMutex);
        return m_log;
    }

    // A socket of the test's, closed at the end; connected with Connect(fd).
    int NewSocket()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        m_open.push_back(fd);
        return fd;
    }
    int Connect() { return Connect(NewSocket()); }
    int Connect(int fd)
    {
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(m_server->Port());
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        // A server that stops answering fails the test instead of hanging it.
        const timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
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
    // While set, the server can start no thread, as when the system has none.
    std::atomic<bool> m_threadsFail{false};
    std::mutex m_logMutex;
    std::vector<std::string> m_log;
};


} // namespace pinvale::usbip::test
