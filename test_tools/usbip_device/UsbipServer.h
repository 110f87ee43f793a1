// Exports virtual Pinvale devices over TCP as usbipd exports real ones: a
// client (Debian's usbip) lists them, imports one, and the connection then
// carries that device's URB traffic until the client detaches it.
#pragma once

#include "DeviceState.h"
#include "UniqueFd.h"
#include "UsbipDiscovery.h"
#include "VirtualPinvale.h"

#include "PinvaleFirmware.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace pinvale::usbip {

// One exported device: the firmware model, the chip on its lines (if any) and
// the USB side that answers the host.
struct ExportedDevice {
    explicit ExportedDevice(const DeviceIdentity& identity);

    sim::PinvaleFirmware firmware;
    WiredChip chip;
    VirtualPinvale device;
    bool lowSpeed;
};

// How long and how much the server gives each client. The defaults suit a
// real network; tests shorten them.
struct ServerLimits {
    // A new connection has this long for its whole request (list or import).
    std::chrono::milliseconds requestDeadline{5000};
    // Connections still sending their request; the ones beyond are closed
    // as soon as they are accepted.
    std::size_t maxWaitingRequests = 32;
    // Data left unacknowledged this long (TCP_USER_TIMEOUT), or a silent peer
    // that stops answering keepalive probes, ends a connection.
    std::chrono::milliseconds peerTimeout{10000};
    // Interrupt submissions an import holds unanswered (UsbipConnection).
    std::size_t maxHeldInterrupts = 1024;
    // After accept fails (e.g. out of descriptors) no new connection is taken
    // for this long, so that the server neither ends nor spins.
    std::chrono::milliseconds acceptPause{100};
};

// Starts the thread that serves an import; throws std::system_error when the
// system has none to give, as std::thread's constructor does.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
// Where the server's log lines go: standard error by default.
using LogSink = std::function<void(const std::string&)>;

class UsbipServer {
public:
    // The devices get the bus IDs 1-1, 1-2, ... in this order.
    explicit UsbipServer(std::vector<std::unique_ptr<ExportedDevice>> devices, ServerLimits limits = {},
                         ThreadStarter startThread = {}, LogSink log = {});
    // Ends the imports still running.
    ~UsbipServer();
    UsbipServer(const UsbipServer&) = delete;
    UsbipServer& operator=(const UsbipServer&) = delete;

    // Binds to an IPv4 address and port (0: any free port) and listens.
    // Empty when it worked, else the reason.
    std::string Listen(const std::string& address, std::uint16_t port);
    // The port bound to.
    std::uint16_t Port() const { return m_port; }

    // Answers requests until a stop is requested (false when the listening
    // socket broke). Signals as with UsbipConnection: the stop signals are
    // blocked in the caller and `waitMask` lets them in while it waits. Each
    // import is then served on a thread of its own.
    bool Run(const volatile std::sig_atomic_t& stopRequested, const sigset_t& waitMask);

    // Cuts the connection of every running import, as a dropped link would,
    // and waits until each has ended.
    void EndImports();

    // For each device: "busid=...", "imports=N", then DescribeState's lines;
    // "end=error" when an import of it ended with a broken stream.
    std::string DescribeStates() const;
    // No import ended with a broken stream.
    bool Clean() const;

private:
    struct Slot {
        std::unique_ptr<ExportedDevice> exported;
        ExportRecord record;
        mutable std::mutex mutex;  // guards the fields below
        int connection = -1;       // the running import's socket
        bool inUse = false;
        int imports = 0;
        bool failed = false;
        std::thread server;
    };
    // A connection still sending its request, or being sent the answer.
    struct Waiting {
        UniqueFd socket;
        std::vector<std::uint8_t> received;
        std::vector<std::uint8_t> reply;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point deadline;
    };

    bool WaitAndServe(const sigset_t& waitMask);
    std::vector<pollfd> Watched(bool takeNew) const;
    timespec UntilNextDeadline(bool takeNew) const;
    bool TakeNewConnections();
    bool AcceptFailed(int error);
    bool Advance(Waiting& waiting, short events);
    bool Receive(Waiting& waiting);
    bool SendReply(Waiting& waiting);
    std::vector<ExportRecord> Records() const;
    bool AnswerImport(Waiting& waiting, const std::optional<std::string>& busid);
    Slot* Find(const std::string& busid);
    static bool Claim(Slot& slot);
    std::string StartImport(Slot& slot, UniqueFd& connection);
    void ServeImport(Slot& slot, int connection);
    void Log(const std::string& text) const;

    std::vector<std::unique_ptr<Slot>> m_slots;
    ServerLimits m_limits;
    ThreadStarter m_startThread;
    LogSink m_log;
    std::vector<Waiting> m_waiting;
    UniqueFd m_listener;
    std::uint16_t m_port = 0;
    std::chrono::steady_clock::time_point m_acceptPausedUntil;
    bool m_acceptFailing = false;
};

} // namespace pinvale::usbip
