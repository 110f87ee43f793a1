// Serves one USB/IP connection: reads the host's commands from a stream socket
// and answers them with a VirtualPinvale.
#pragma once

#include "VirtualPinvale.h"

#include <csignal>
#include <cstdint>
#include <set>

namespace pinvale::usbip {

class UsbipConnection {
public:
    // `fd` stays the caller's. `stopRequested` is polled when a read is
    // interrupted by a signal.
    UsbipConnection(int fd, VirtualPinvale& device, const volatile std::sig_atomic_t& stopRequested);

    enum class End { HostClosed, StopRequested, ProtocolError };
    // Answers commands until the host closes the connection (the port was
    // detached), a stop is requested or the stream breaks.
    End Serve();

    // Interrupt IN submissions that are held unanswered.
    std::size_t PendingInterruptTransfers() const { return m_pendingInterrupt.size(); }

private:
    enum class Io { Done, Closed, Interrupted, Failed };
    Io ReadFull(std::uint8_t* bytes, std::size_t size);
    Io WriteFull(const std::uint8_t* bytes, std::size_t size);
    Io HandleSubmit(const struct Command& command);
    Io HandleUnlink(const struct Command& command);

    int m_fd;
    VirtualPinvale& m_device;
    const volatile std::sig_atomic_t& m_stopRequested;
    std::set<std::uint32_t> m_pendingInterrupt;
};

} // namespace pinvale::usbip
