// The server mode against clients that an attacker would write: slow ones,
// idle ones, ones that stop reading, and a server that runs out of threads
// or descriptors. Each must cost the others nothing but a bounded wait.
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <sys/resource.h>
#include <thread>

using namespace pinvale::usbip;
using namespace pinvale::usbip::test;
using Clock = std::chrono::steady_clock;

namespace {

// Longer than any answer may take below, and far shorter than a request
// sent a byte at a time takes.
constexpr auto PROMPTLY = std::chrono::seconds(2);
constexpr auto BYTE_INTERVAL = std::chrono::milliseconds(100);

// Sends a request a byte at a time on its own thread, until it is all sent
// or the server closes the connection.
class Dribbler {
public:
    Dribbler(int fd, Bytes request)
        : m_thread([this, fd, request = std::move(request)] {
              for (const std::uint8_t byte : request) {
                  if (m_quit || send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
                  ++m_sent;
                  std::this_thread::sleep_for(BYTE_INTERVAL);
              }
          })
    {
    }
    ~Dribbler()
    {
        m_quit = true;
        m_thread.join();
    }
    Dribbler(const Dribbler&) = delete;
    Dribbler& operator=(const Dribbler&) = delete;
    std::size_t Sent() const { return m_sent; }

private:
    std::atomic<bool> m_quit{false};
    std::atomic<std::size_t> m_sent{0};
    std::thread m_thread;
};

Clock::duration TimeOf(const std::function<void()>& action)
{
    const Clock::time_point start = Clock::now();
    action();
    return Clock::now() - start;
}

bool IsListOfTwo(const std::optional<Bytes>& reply)
{
    return reply && reply->size() == LIST_FIRST + 2 * RECORD_WITH_ONE_INTERFACE;
}

// A request sent a byte at a time (40 bytes: 4 s) holds up neither another
// client's list nor the stop, and is cut at its deadline (500 ms).
TEST_F(LoopbackServer, ClientSendingAByteAtATimeHoldsUpNoOneAndIsCutAtItsDeadline)
{
    const int slow = Connect();
    {
        Dribbler dribbler(slow, ImportRequest("1-1"));
        std::this_thread::sleep_for(BYTE_INTERVAL * 2);
        std::optional<Bytes> list;
        EXPECT_LT(TimeOf([&] { list = Exchange(Request(0x0111, 0x8005)); }), PROMPTLY);
        EXPECT_TRUE(IsListOfTwo(list));
        EXPECT_EQ(ReceiveUntilClosed(slow), Bytes{}) << "the slow client was not cut without an answer";
        EXPECT_LT(dribbler.Sent(), ImportRequest("1-1").size());
    }
    const Dribbler another(Connect(), Request(0x0111, 0x8005));
    std::this_thread::sleep_for(BYTE_INTERVAL * 2);
    EXPECT_LT(TimeOf([&] { StopServer(); }), PROMPTLY) << "the stop waited for a slow client";
    EXPECT_TRUE(m_ranToStop);
}

// Connections that send nothing: as many as the bound wait for their
// deadline, one more is closed at once, and once the deadline has passed
// the server answers again.
TEST_F(LoopbackServer, IdleConnectionsBeyondTheBoundAreClosedAtOnce)
{
    std::vector<int> idle;
    for (std::size_t i = 0; i < Limits().maxWaitingRequests; ++i) idle.push_back(Connect());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all taken by the server
    std::optional<Bytes> beyond;
    EXPECT_LT(TimeOf([&] { beyond = ReceiveUntilClosed(Connect()); }), Limits().requestDeadline);
    EXPECT_EQ(beyond, Bytes{}) << "the connection beyond the bound was not closed at once";
    for (const int fd : idle) EXPECT_EQ(ReceiveUntilClosed(fd), Bytes{}) << "an idle connection outlived its deadline";
    EXPECT_TRUE(IsListOfTwo(Exchange(Request(0x0111, 0x8005))));
}

// With no thread to serve an import, the client is refused (status 1, as
// usbipd answers an import that fails) and the server goes on.
TEST_F(LoopbackServer, ImportWithoutAThreadIsRefusedAndTheServerGoesOn)
{
    m_threadsFail = true;
    EXPECT_EQ(Exchange(ImportRequest("1-1")), (Bytes{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 1}));
    m_threadsFail = false;
    EXPECT_TRUE(IsListOfTwo(Exchange(Request(0x0111, 0x8005))));
    const int fd = Import("1-1");
    EXPECT_EQ(Control(fd, 1, {0x80, 0x00, 0, 0, 0, 0, 2, 0}).size(), 2u) << "the device stayed claimed";
    auto states = StopServer();
    EXPECT_EQ(states["1-1"]["imports"], "1");
}

int HighestOpenDescriptor()
{
    int highest = 2;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 1024;
    while (const dirent* entry = readdir(folder)) highest = std::max(highest, std::atoi(entry->d_name));
    closedir(folder);
    return highest;
}

// Lowers this process's descriptor limit to what is open and fills every
// free number below it, so that the next accept fails with EMFILE; undone
// at the end of its scope.
class NoFreeDescriptors {
public:
    NoFreeDescriptors()
    {
        getrlimit(RLIMIT_NOFILE, &m_before);
        rlimit lowered = m_before;
        lowered.rlim_cur = static_cast<rlim_t>(HighestOpenDescriptor() + 1);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = dup(0); fd >= 0; fd = dup(0)) m_fillers.push_back(fd);
    }
    ~NoFreeDescriptors()
    {
        for (const int fd : m_fillers) close(fd);
        setrlimit(RLIMIT_NOFILE, &m_before);
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

private:
    rlimit m_before{};
    std::vector<int> m_fillers;
};

// Out of descriptors, accept fails: the server pauses and takes the
// connection once a descriptor is free, instead of ending.
TEST_F(LoopbackServer, AcceptWithoutADescriptorPausesInsteadOfEnding)
{
    const int fd = NewSocket();
    {
        const NoFreeDescriptors exhausted;
        Connect(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // accept fails a few times
    }
    Send(fd, Request(0x0111, 0x8005));
    EXPECT_TRUE(IsListOfTwo(ReceiveUntilClosed(fd))) << "the server did not take the connection";
    StopServer();
    EXPECT_TRUE(m_ranToStop) << "the server ended on the accept error";
    const auto log = LogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) {
                  return line.find("accept: Too many open files") == 0;
              }), 1) << "each failed accept was logged";
}

// A client that imports, sends requests and reads none of the replies: the
// server's replies stay unacknowledged in a zero window, and the connection
// ends within the peer time-out (1 s), freeing the device (Linux applies
// TCP_USER_TIMEOUT to a zero window since 5.12). A peer that vanished is the
// same case without even the window's acknowledgements.
TEST_F(LoopbackServer, ClientThatStopsReadingFreesItsDeviceWithinThePeerTimeOut)
{
    const int fd = NewSocket();
    const int smallest = 1;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    Connect(fd);
    Send(fd, ImportRequest("1-1"));
    ASSERT_EQ(Receive(fd, IMPORT_REPLY_SIZE).size(), IMPORT_REPLY_SIZE);
    Bytes request(HEADER_SIZE, 0);
    PutBigEndian32(&request[0], CMD_SUBMIT);
    PutBigEndian32(&request[12], DIR_IN);
    PutBigEndian32(&request[24], 255);
    const std::array<std::uint8_t, 8> reportDescriptor{0x81, 0x06, 0x00, 0x22, 0, 0, 255, 0};
    std::copy(reportDescriptor.begin(), reportDescriptor.end(), request.begin() + 40);
    while (send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {}

    const Bytes imported{0x01, 0x11, 0x00, 0x03, 0, 0, 0, 0};
    Bytes answer;
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(8);
    while (answer != imported && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int again = Connect();
        Send(again, ImportRequest("1-1"));
        answer = Receive(again, 8);
    }
    EXPECT_EQ(answer, imported) << "the device stayed busy for a client that reads nothing";
}

// A bus ID with control characters reaches the log escaped, so that it can
// neither end a line early nor send the terminal a command.
TEST_F(LoopbackServer, BusIdIsEscapedInTheLog)
{
    Exchange(ImportRequest("1-9\r\n\x1b[2Jforged line\x7f"));
    StopServer();
    const auto log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "import of 1-9\\x0d\\x0a\\x1b[2Jforged line\\x7f refused: no such device");
}

} // namespace
