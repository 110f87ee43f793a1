// The virtual device's USB/IP side on the host, without a kernel: the test
// plays vhci_hcd on one end of a socketpair.
#include "NumberText.h"
#include "StopSignal.h"
#include "UsbipConnection.h"
#include "UsbipWire.h"
#include "VirtualPinvale.h"
#include "WireBytes.h"

#include "PinvaleFirmware.h"
#include "PinvaleProtocol.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pinvale;
using namespace pinvale::usbip;
using namespace pinvale::usbip::test_bytes;

namespace {

// The stop flag of the device program, set by its signal handler; the tests
// stand in SIGUSR1 for SIGTERM.
volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

struct Reply {
    std::int32_t command = 0;
    std::int32_t seqnum = 0;
    std::int32_t status = 0;
    std::int32_t actualLength = 0;
    std::vector<std::uint8_t> data;
};

class FakeVhci : public testing::Test {
protected:
    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        m_host = pair[0];
        m_deviceEnd = pair[1];
        // A device that stops answering fails the test instead of hanging it.
        const timeval timeout{5, 0};
        ASSERT_EQ(setsockopt(m_host, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
        m_identity.manufacturer = "maker@example.org";
        m_device = std::make_unique<VirtualPinvale>(m_identity, m_firmware);
        // As the program does: the stop signal blocked throughout (the
        // server thread inherits the mask), let in only while waiting.
        test::StopSignalMasks masks;
        ASSERT_TRUE(test::BlockStopSignal(OnStop, masks));
        m_connection =
            std::make_unique<UsbipConnection>(m_deviceEnd, *m_device, g_stop, masks.waitMask, m_maxHeldInterrupts);
        BeforeServe();
        // After a stop the program detaches and serves on until vhci closes.
        m_server = std::thread([this] {
            m_end = m_connection->Serve();
            if (m_end != UsbipConnection::End::StopRequested) return;
            m_stopSeen = true;
            m_endAfterStop = m_connection->Serve();
        });
        pthread_sigmask(SIG_SETMASK, &masks.before, nullptr);
    }
    void TearDown() override
    {
        if (m_host >= 0) close(m_host);
        if (m_server.joinable()) m_server.join();
        close(m_deviceEnd);
        g_stop = 0;
    }

    virtual void BeforeServe() {}

    // Whether the server reported a stop within a few seconds.
    bool StopSeen() const
    {
        for (int i = 0; i < 500 && !m_stopSeen; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_stopSeen;
    }
    void CloseHost()
    {
        close(m_host);
        m_host = -1;
        m_server.join();
    }

    void SendSubmit(std::uint32_t seqnum, std::uint32_t direction, std::uint32_t endpoint,
                    std::array<std::uint8_t, 8> setup, std::vector<std::uint8_t> out, std::int32_t length)
    {
        std::vector<std::uint8_t> packet(HEADER_SIZE);
        PutBigEndian32(&packet[0], CMD_SUBMIT);
        PutBigEndian32(&packet[4], seqnum);
        PutBigEndian32(&packet[8], 0x10002);
        PutBigEndian32(&packet[12], direction);
        PutBigEndian32(&packet[16], endpoint);
        PutBigEndian32(&packet[24], static_cast<std::uint32_t>(length));
        std::copy(setup.begin(), setup.end(), packet.begin() + 40);
        packet.insert(packet.end(), out.begin(), out.end());
        ASSERT_EQ(write(m_host, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    }
    void SendUnlink(std::uint32_t seqnum, std::uint32_t victim)
    {
        std::array<std::uint8_t, HEADER_SIZE> packet{};
        PutBigEndian32(&packet[0], CMD_UNLINK);
        PutBigEndian32(&packet[4], seqnum);
        PutBigEndian32(&packet[20], victim);
        ASSERT_EQ(write(m_host, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    }
    Reply Receive(bool withData)
    {
        std::array<std::uint8_t, HEADER_SIZE> header{};
        EXPECT_EQ(recv(m_host, header.data(), header.size(), MSG_WAITALL), static_cast<ssize_t>(HEADER_SIZE));
        Reply reply{GetBigEndian32(&header[0]), GetBigEndian32(&header[4]), GetBigEndian32(&header[20]),
                    GetBigEndian32(&header[24]), {}};
        if (withData && reply.actualLength > 0) {
            reply.data.resize(static_cast<std::size_t>(reply.actualLength));
            EXPECT_EQ(recv(m_host, reply.data.data(), reply.data.size(), MSG_WAITALL),
                      static_cast<ssize_t>(reply.data.size()));
        }
        return reply;
    }
    Reply Control(std::uint32_t seqnum, std::array<std::uint8_t, 8> setup, std::vector<std::uint8_t> out = {})
    {
        const bool in = (setup[0] & 0x80) != 0;
        const std::int32_t length = setup[6] | (setup[7] << 8);
        SendSubmit(seqnum, in ? DIR_IN : DIR_OUT, 0, setup, std::move(out), length);
        return Receive(in);
    }

    int m_host = -1;
    int m_deviceEnd = -1;
    DeviceIdentity m_identity;
    std::size_t m_maxHeldInterrupts = UsbipConnection::DEFAULT_HELD_INTERRUPTS;
    sim::PinvaleFirmware m_firmware;
    std::unique_ptr<VirtualPinvale> m_device;
    std::unique_ptr<UsbipConnection> m_connection;
    std::thread m_server;
    UsbipConnection::End m_end = UsbipConnection::End::ProtocolError;
    std::atomic<bool> m_stopSeen{false};
    UsbipConnection::End m_endAfterStop = UsbipConnection::End::ProtocolError;
};

// A stop request that came before the server waited (during the attach, or
// while it answered a command) is seen at the next wait, not lost.
class FakeVhciStoppedEarly : public FakeVhci {
protected:
    void SetUp() override
    {
        g_stop = 1;
        FakeVhci::SetUp();
    }
};

TEST_F(FakeVhci, ServesDescriptorsAndStrings)
{
    Reply device = Control(1, {0x80, 0x06, 0x00, 0x01, 0, 0, 64, 0});
    EXPECT_EQ(device.command, static_cast<std::int32_t>(RET_SUBMIT));
    EXPECT_EQ(device.seqnum, 1);
    ASSERT_EQ(device.data.size(), 18u);  // the reply is shorter than asked for
    EXPECT_EQ(device.data[8] | (device.data[9] << 8), 0x16C0);
    EXPECT_EQ(device.data[10] | (device.data[11] << 8), 0x05DF);

    Reply config = Control(2, {0x80, 0x06, 0x00, 0x02, 0, 0, 9, 0});
    ASSERT_EQ(config.data.size(), 9u);  // truncated to the asked length
    EXPECT_EQ(config.data[2], 34);

    Reply manufacturer = Control(3, {0x80, 0x06, 0x01, 0x03, 0x09, 0x04, 255, 0});
    ASSERT_EQ(manufacturer.data.size(), 2 + 2 * m_identity.manufacturer.size());
    EXPECT_EQ(manufacturer.data[2], 'm');
    EXPECT_EQ(manufacturer.data[3], 0);

    Reply report = Control(4, {0x81, 0x06, 0x00, 0x22, 0, 0, 0xFF, 0});
    EXPECT_EQ(report.data, VirtualPinvale::ReportDescriptor());

    Reply missing = Control(5, {0x80, 0x06, 0x07, 0x03, 0x09, 0x04, 255, 0});
    EXPECT_EQ(missing.status, STATUS_STALL);
}

class FakeVhciWithSerial : public FakeVhci {
protected:
    void SetUp() override
    {
        m_identity.serial = "J-01";
        FakeVhci::SetUp();
    }
};

TEST_F(FakeVhciWithSerial, ServesTheSerialNumberString)
{
    Reply device = Control(1, {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0});
    ASSERT_EQ(device.data.size(), 18u);
    ASSERT_EQ(device.data[16], 3) << "iSerialNumber";
    Reply serial = Control(2, {0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 255, 0});
    EXPECT_EQ(serial.data, (std::vector<std::uint8_t>{10, 0x03, 'J', 0, '-', 0, '0', 0, '1', 0}));
}

TEST_F(FakeVhci, FeatureReportsReachTheFirmware)
{
    // SET_REPORT carries 8 bytes; the actual length must say so (usbhid
    // returns it to the caller of HIDIOCSFEATURE).
    Reply set = Control(1, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_WRITE_ID, 42, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(set.status, STATUS_OK);
    EXPECT_EQ(set.actualLength, 8);
    EXPECT_EQ(m_firmware.Id(), 42);

    Control(2, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {CMD_READ_ID, 0, 0, 0, 0, 0, 0, 0});
    Reply value = Control(3, {0xA1, 0x01, 0x00, 0x03, 0, 0, 8, 0});
    ASSERT_EQ(value.data.size(), 8u);
    EXPECT_EQ(value.data[1], 42);  // byte 2 of the host's report
    Reply state = Control(4, {0xA1, 0x01, 0x00, 0x03, 0, 0, 8, 0});
    EXPECT_EQ(state.data[0], CMD_MODE_D4A0);

    // Numbered and input reports do not exist: stall, and the device goes on.
    EXPECT_EQ(Control(5, {0xA1, 0x01, 0x01, 0x03, 0, 0, 8, 0}).status, STATUS_STALL);
    EXPECT_EQ(Control(6, {0x21, 0x09, 0x00, 0x01, 0, 0, 8, 0}, std::vector<std::uint8_t>(8)).status, STATUS_STALL);
    EXPECT_EQ(Control(7, {0xA1, 0x01, 0x00, 0x03, 0, 0, 8, 0}).status, STATUS_OK);
    EXPECT_EQ(m_device->SetReportCount(), 2u);
}

// hidraw passes the caller's buffer length on as the control transfer's
// length (up to the kernel's 16 KiB HID buffer): a large feature get or set is
// answered like a short one and does not end the connection.
TEST_F(FakeVhci, LargeFeatureTransfersAreServed)
{
    Reply set = Control(1, {0x21, 0x09, 0x00, 0x03, 0, 0, 0x00, 0x40}, [] {
        std::vector<std::uint8_t> report(0x4000);
        report[0] = CMD_WRITE_ID;
        report[1] = 77;
        return report;
    }());
    EXPECT_EQ(set.status, STATUS_OK);
    EXPECT_EQ(set.actualLength, 0x4000);
    EXPECT_EQ(m_firmware.Id(), 77);

    Reply get = Control(2, {0xA1, 0x01, 0x00, 0x03, 0, 0, 0x00, 0x40});
    EXPECT_EQ(get.status, STATUS_OK);
    EXPECT_EQ(get.data.size(), 8u);
    EXPECT_EQ(Control(3, {0x80, 0x00, 0, 0, 0, 0, 2, 0}).seqnum, 3) << "the device is still there";
}

TEST_F(FakeVhci, InterruptTransferWaitsUntilUnlinked)
{
    SendSubmit(10, DIR_IN, VirtualPinvale::INTERRUPT_IN_ENDPOINT, {}, {}, 8);
    // A control transfer behind it is answered: the interrupt one is held.
    Reply status = Control(11, {0x80, 0x00, 0, 0, 0, 0, 2, 0});
    EXPECT_EQ(status.seqnum, 11);
    EXPECT_EQ(m_connection->PendingInterruptTransfers(), 1u);

    SendUnlink(12, 10);
    Reply unlinked = Receive(false);
    EXPECT_EQ(unlinked.command, static_cast<std::int32_t>(RET_UNLINK));
    EXPECT_EQ(unlinked.seqnum, 12);  // the unlink's own number
    EXPECT_EQ(unlinked.status, STATUS_UNLINKED);
    EXPECT_EQ(m_connection->PendingInterruptTransfers(), 0u);

    // Unlinking something already answered: nothing to cancel.
    SendUnlink(13, 11);
    EXPECT_EQ(Receive(false).status, STATUS_OK);
}

// A device whose faults the test arms through a pipe, as the device program's
// control FIFO; its detach closes the host's end, as vhci does.
class FakeVhciWithFaults : public FakeVhci {
protected:
    void BeforeServe() override
    {
        ASSERT_EQ(pipe2(m_control, O_NONBLOCK | O_CLOEXEC), 0);
        m_connection->UseFaults(m_control[0], [this] {
            ++m_detaches;
            shutdown(m_deviceEnd, SHUT_RDWR);
        });
    }
    void TearDown() override
    {
        FakeVhci::TearDown();
        close(m_control[0]);
        close(m_control[1]);
    }
    void Arm(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_control[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    Reply SetReport(std::uint32_t seqnum, std::uint8_t command)
    {
        return Control(seqnum, SET_FEATURE, {command, 0, 0, 0, 0, 0, 0, 0});
    }
    Reply GetReport(std::uint32_t seqnum) { return Control(seqnum, GET_FEATURE); }

    static constexpr std::array<std::uint8_t, 8> SET_FEATURE{0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0};
    static constexpr std::array<std::uint8_t, 8> GET_FEATURE{0xA1, 0x01, 0x00, 0x03, 0, 0, 8, 0};
    int m_control[2] = {-1, -1};
    std::atomic<int> m_detaches{0};
};

// Stalls, short and wrong answers hit the armed count of requests of their
// kind only; the device answers normally after them.
TEST_F(FakeVhciWithFaults, StallShortAndWrongAnswersHitTheirRequestsOnly)
{
    Arm("stall get 2");
    EXPECT_EQ(SetReport(1, CMD_WRITE_ID).status, STATUS_OK) << "a set is not a get";
    EXPECT_EQ(GetReport(2).status, STATUS_STALL);
    EXPECT_EQ(GetReport(3).status, STATUS_STALL);
    EXPECT_EQ(GetReport(4).status, STATUS_OK);

    Arm("stall set");
    EXPECT_EQ(Control(5, SET_FEATURE, {CMD_WRITE_ID, 9, 0, 0, 0, 0, 0, 0}).status, STATUS_STALL);
    EXPECT_NE(m_firmware.Id(), 9) << "a stalled set must not reach the firmware";

    Arm("short get 3");
    const Reply shortAnswer = GetReport(6);
    EXPECT_EQ(shortAnswer.status, STATUS_OK);
    EXPECT_EQ(shortAnswer.actualLength, 3);

    // A value request's get answered with the reply after it: a state reply.
    m_firmware.SetId(42);
    Arm("wrong get");
    SetReport(7, CMD_READ_ID);
    const Reply wrong = GetReport(8);
    ASSERT_EQ(wrong.data.size(), 8u);
    EXPECT_EQ(wrong.data[0], CMD_MODE_D4A0);
    EXPECT_NE(wrong.data[1], 42);
    SetReport(9, CMD_READ_ID);
    EXPECT_EQ(GetReport(10).data[1], 42);
    EXPECT_EQ(m_detaches, 0);
}

// A late answer comes when it is due, and never once the host has unlinked
// the transfer (it gave up, as the kernel does after its control time-out).
TEST_F(FakeVhciWithFaults, LateAnswerComesWhenDueUnlessUnlinkedFirst)
{
    Arm("delay get 100");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetReport(1).status, STATUS_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    Arm("delay get 60000");
    SendSubmit(2, DIR_IN, 0, GET_FEATURE, {}, 8);
    SendUnlink(3, 2);
    const Reply unlinked = Receive(false);
    EXPECT_EQ(unlinked.command, static_cast<std::int32_t>(RET_UNLINK));
    EXPECT_EQ(unlinked.seqnum, 3);
    EXPECT_EQ(unlinked.status, STATUS_UNLINKED);
    // The next reply is the next request's, not the dropped one's.
    EXPECT_EQ(GetReport(4).seqnum, 4);
}

// The device leaves the bus in place of the armed request, or when the host
// starts polling its interrupt endpoint: the host gets no reply.
TEST_F(FakeVhciWithFaults, DetachesAtTheArmedRequest)
{
    Arm("detach control 3");
    EXPECT_EQ(SetReport(1, CMD_READ_ID).status, STATUS_OK);
    EXPECT_EQ(GetReport(2).status, STATUS_OK);
    SendSubmit(3, DIR_IN, 0, GET_FEATURE, {}, 8);
    CloseHost();
    EXPECT_EQ(m_detaches, 1);
    EXPECT_EQ(m_device->GetReportCount(), 1u) << "the request it left on was not answered";
}

TEST_F(FakeVhciWithFaults, DetachesWhenTheInterruptEndpointIsPolled)
{
    Arm("detach open");
    EXPECT_EQ(GetReport(1).status, STATUS_OK) << "only the interrupt endpoint counts";
    SendSubmit(2, DIR_IN, VirtualPinvale::INTERRUPT_IN_ENDPOINT, {}, {}, 8);
    CloseHost();
    EXPECT_EQ(m_detaches, 1);
}

// A host that holds few interrupt submissions, so that the bound is reached.
class FakeVhciHoldingFour : public FakeVhci {
protected:
    void SetUp() override
    {
        m_maxHeldInterrupts = 4;
        FakeVhci::SetUp();
    }
};

// Beyond the bound an interrupt submission is refused at once with -ENOMEM
// and no data; the held ones stay held and cancellable, and they are let go
// when the host leaves.
TEST_F(FakeVhciHoldingFour, InterruptSubmissionsBeyondTheBoundAreRefused)
{
    for (std::uint32_t seqnum = 1; seqnum <= 6; ++seqnum)
        SendSubmit(seqnum, DIR_IN, VirtualPinvale::INTERRUPT_IN_ENDPOINT, {}, {}, 8);
    for (const std::int32_t seqnum : {5, 6}) {
        const Reply refused = Receive(false);
        EXPECT_EQ(refused.seqnum, seqnum);
        EXPECT_EQ(refused.status, -ENOMEM);
        EXPECT_EQ(refused.actualLength, 0);
    }
    SendUnlink(7, 1);
    EXPECT_EQ(Receive(false).status, -ECONNRESET) << "the oldest was not held";
    SendSubmit(8, DIR_IN, VirtualPinvale::INTERRUPT_IN_ENDPOINT, {}, {}, 8);
    EXPECT_EQ(Control(9, {0x80, 0x00, 0, 0, 0, 0, 2, 0}).seqnum, 9) << "the unlink made no room";
    EXPECT_EQ(m_connection->PendingInterruptTransfers(), 4u);
    CloseHost();
    EXPECT_EQ(m_connection->PendingInterruptTransfers(), 0u) << "the held submissions outlived the host";
}

// A submission whose direction disagrees with its setup packet's (where
// there is a data stage), or is neither OUT (0) nor IN (1), is refused with
// -EINVAL and no data, reaches no firmware, and the stream stays in step.
TEST_F(FakeVhci, SubmitWhoseDirectionContradictsItsSetupIsRefused)
{
    struct Case {
        const char* what;
        std::uint32_t direction;
        std::array<std::uint8_t, 8> setup;
        std::vector<std::uint8_t> out;  // what the host sends after the header
    };
    const std::array<std::uint8_t, 8> getDescriptor{0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0};
    const std::array<std::uint8_t, 8> setReport{0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0};
    const Case cases[] = {
        {"OUT with an IN request", DIR_OUT, getDescriptor, std::vector<std::uint8_t>(18)},
        {"IN with an OUT request", DIR_IN, setReport, {}},
        {"direction 2", 2, getDescriptor, {}},
        {"direction 0xFFFFFFFF with an OUT request", 0xFFFFFFFF, setReport, {}},
    };
    std::uint32_t seqnum = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendSubmit(seqnum, c.direction, 0, c.setup, c.out, c.setup[6]);
        const Reply refused = Receive(false);
        EXPECT_EQ(refused.seqnum, static_cast<std::int32_t>(seqnum));
        EXPECT_EQ(refused.status, -EINVAL);
        EXPECT_EQ(refused.actualLength, 0) << "the reply claims data it does not carry";
        const Reply next = Control(seqnum + 1, {0x80, 0x00, 0, 0, 0, 0, 2, 0});
        EXPECT_EQ(next.seqnum, static_cast<std::int32_t>(seqnum + 1)) << "the stream fell out of step";
        EXPECT_EQ(next.data.size(), 2u);
        seqnum += 2;
    }
    EXPECT_EQ(m_device->SetReportCount(), 0u);
    // A request without a data stage moves nothing either way: both are served.
    SendSubmit(seqnum, DIR_IN, 0, {0x21, 0x0A, 0, 0, 0, 0, 0, 0}, {}, 0);
    EXPECT_EQ(Receive(false).status, STATUS_OK) << "SET_IDLE sent as IN";
}

TEST_F(FakeVhci, DetachEndsTheConnection)
{
    close(m_host);
    m_host = -1;
    m_server.join();
    EXPECT_EQ(m_end, UsbipConnection::End::HostClosed);
}

// vhci shuts the socket down on a detach, possibly while a reply is on its
// way: the device must see the host gone, not be killed by SIGPIPE.
TEST_F(FakeVhci, HostGoneBeforeTheReplyEndsTheConnection)
{
    SendSubmit(1, DIR_IN, 0, {0x80, 0x06, 0x00, 0x01, 0, 0, 18, 0}, {}, 18);
    close(m_host);
    m_host = -1;
    m_server.join();
    EXPECT_EQ(m_end, UsbipConnection::End::HostClosed);
}

TEST_F(FakeVhci, GarbageEndsTheConnectionWithAnError)
{
    std::array<std::uint8_t, HEADER_SIZE> packet{};
    PutBigEndian32(&packet[0], 0x77);
    ASSERT_EQ(write(m_host, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    m_server.join();
    EXPECT_EQ(m_end, UsbipConnection::End::ProtocolError);
}

TEST_F(FakeVhciStoppedEarly, StopRequestedBeforeTheWaitIsSeen)
{
    EXPECT_TRUE(StopSeen());
    // Detaching: the device answers until vhci closes the connection.
    EXPECT_EQ(Control(1, {0x80, 0x00, 0, 0, 0, 0, 2, 0}).seqnum, 1);
    CloseHost();
    EXPECT_EQ(m_end, UsbipConnection::End::StopRequested);
    EXPECT_EQ(m_endAfterStop, UsbipConnection::End::HostClosed);
}

// A stop signal while an OUT transfer's data stage is still on its way: the
// command is taken whole and answered, and only then does the server stop.
TEST_F(FakeVhci, StopDuringAnOutDataStageLetsTheCommandFinish)
{
    SendSubmit(1, DIR_OUT, 0, {0x21, 0x09, 0x00, 0x03, 0, 0, 8, 0}, {}, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server now reads the data stage
    ASSERT_EQ(pthread_kill(m_server.native_handle(), SIGUSR1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::array<std::uint8_t, 8> data{CMD_WRITE_ID, 42, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(write(m_host, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    const Reply reply = Receive(false);
    EXPECT_EQ(reply.seqnum, 1);
    EXPECT_EQ(reply.status, STATUS_OK);
    EXPECT_EQ(reply.actualLength, 8);
    EXPECT_EQ(m_firmware.Id(), 42);
    EXPECT_TRUE(StopSeen());
    CloseHost();
    EXPECT_EQ(m_end, UsbipConnection::End::StopRequested);
    EXPECT_EQ(m_endAfterStop, UsbipConnection::End::HostClosed);
}

TEST(UsbipNumbers, DecimalOrHexNeverOctal)
{
    struct Case {
        const char* text;
        std::optional<long> value;
    };
    const Case cases[] = {{"010", 10}, {"08", 8}, {"0", 0}, {"255", 255}, {"0x0A", 10}, {"0XfF", 255},
                          {"256", std::nullopt}, {"0x100", std::nullopt}, {"", std::nullopt},
                          {"0x", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},
                          {" 1", std::nullopt}, {"1a", std::nullopt}, {"0x0x1", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ParseDecimalOrHex(c.text, 255), c.value) << c.text;
    EXPECT_EQ(ParseDigits("05df", 16, 0xFFFF), 0x05DF);
    EXPECT_EQ(ParseDigits("0x5df", 16, 0xFFFF), std::nullopt);
}

} // namespace
