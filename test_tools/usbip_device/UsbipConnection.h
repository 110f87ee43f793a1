// Serves one USB/IP connection: reads the host's commands from a stream socket
// and answers them with a VirtualPinvale.
#pragma once

#include "FaultPlan.h"
#include "UsbipWire.h"
#include "VirtualPinvale.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace pinvale::usbip {

class UsbipConnection {
public:
    // `fd` stays the caller's. The caller keeps its stop signals blocked and
    // passes `waitMask`, its signal mask without them: it is in force only
    // while the connection waits for the next command, so a stop signal that
    // came at any other moment stays pending until then, and one that comes
    // in the middle of a command lets that command finish. Each signal
    // handler sets `stopRequested`.
    // At most `maxHeldInterrupts` interrupt IN submissions are held (see
    // HandleSubmit for the answer to one more).
    UsbipConnection(int fd, VirtualPinvale& device, const volatile std::sig_atomic_t& stopRequested,
                    const sigset_t& waitMask, std::size_t maxHeldInterrupts = DEFAULT_HELD_INTERRUPTS);

    // usbhid keeps one interrupt submission in flight, a libusb program a few
    // dozen; a host that sends more is broken or hostile.
    static constexpr std::size_t DEFAULT_HELD_INTERRUPTS = 1024;

    enum class End { HostClosed, StopRequested, ProtocolError };
    // Answers commands until the host closes the connection (the port was
    // detached), a stop is requested or the stream breaks. A stop request is
    // reported once: the next Serve goes on until the host closes. When the
    // host has gone, the held submissions are let go.
    End Serve();

    // Interrupt IN submissions that are held unanswered.
    std::size_t PendingInterruptTransfers() const { return m_pendingInterrupt.size(); }

    // From now on, the faults armed over `controlFd` (FaultPlan.h) are read
    // before each submission and applied to it; `detach` takes the device off
    // the bus (the host then closes the connection).
    void UseFaults(int controlFd, std::function<void()> detach);

private:
    enum class Io { Done, Closed, Interrupted, Failed };
    // Waits, with the wait mask in force, until a command can be read.
    Io WaitForCommand();
    End ServeUntilEnd();
    Io ReadFull(std::uint8_t* bytes, std::size_t size);
    Io WriteFull(const std::uint8_t* bytes, std::size_t size);
    Io HandleSubmit(const struct Command& command);
    Io HoldInterrupt(const struct Command& command);
    Io ReplyToSubmit(const struct Command& command, const struct ControlResult& result);
    Io HandleUnlink(const struct Command& command);
    Io HandleControl(const Command& command, const std::vector<std::uint8_t>& outData);
    Fault NextFault(const Command& command);
    Io SendDueReply();

    using Clock = std::chrono::steady_clock;
    // A control reply that a fault holds back until it is due.
    struct LateReply {
        Command command;
        ControlResult result;
        Clock::time_point due;
    };

    int m_fd;
    VirtualPinvale& m_device;
    const volatile std::sig_atomic_t& m_stopRequested;
    sigset_t m_waitMask;
    bool m_stopReported = false;
    std::size_t m_maxHeldInterrupts;
    std::set<std::uint32_t> m_pendingInterrupt;
    FaultPlan m_faults;
    int m_controlFd = -1;
    std::function<void()> m_detach;
    std::optional<LateReply> m_late;
};

} // namespace pinvale::usbip
