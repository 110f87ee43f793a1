#include "UsbipConnection.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace pinvale::usbip {
namespace {
// The largest data stage a control transfer can have (wLength is 16 bits).
// hidraw passes its caller's buffer length on, so large requests are legal;
// anything beyond this is a broken stream.
constexpr std::int32_t MAX_TRANSFER = 0xFFFF;

// A control transfer's direction must agree with its setup packet whenever
// there is a data stage; without one, either direction moves nothing. Any
// other endpoint's direction is 0 or 1. A disagreeing reply would claim data
// that it does not carry, and put the host's stream out of step.
bool DirectionValid(const Command& command)
{
    if (command.direction != DIR_OUT && command.direction != DIR_IN) return false;
    if (command.endpoint != 0) return true;
    const bool setupIn = (command.setup[0] & 0x80) != 0;
    const bool hasDataStage = (command.setup[6] | command.setup[7]) != 0;
    return !hasDataStage || setupIn == (command.direction == DIR_IN);
}

TransferKind KindOf(const Command& command)
{
    if (command.endpoint != 0) return TransferKind::InterruptIn;
    switch (VirtualPinvale::FeatureRequestOf(command.setup)) {
    case VirtualPinvale::FeatureRequest::Set: return TransferKind::FeatureSet;
    case VirtualPinvale::FeatureRequest::Get: return TransferKind::FeatureGet;
    case VirtualPinvale::FeatureRequest::None: break;
    }
    return TransferKind::OtherControl;
}
} // namespace

UsbipConnection::UsbipConnection(int fd, VirtualPinvale& device, const volatile std::sig_atomic_t& stopRequested,
                                 const sigset_t& waitMask, std::size_t maxHeldInterrupts)
    : m_fd(fd), m_device(device), m_stopRequested(stopRequested), m_waitMask(waitMask),
      m_maxHeldInterrupts(maxHeldInterrupts)
{
}

// The only place where the stop signals are let in: ppoll swaps the wait mask
// in atomically, so a signal that arrived earlier is delivered here, and one
// that arrives while a command is read or answered waits for the next call.
UsbipConnection::Io UsbipConnection::WaitForCommand()
{
    pollfd readable{m_fd, POLLIN, 0};
    for (;;) {
        if (m_stopRequested && !m_stopReported) return Io::Interrupted;
        timespec untilDue{};
        if (m_late) {
            const auto left = std::max(m_late->due - Clock::now(), Clock::duration::zero());
            const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            untilDue = {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
        }
        const int ready = ppoll(&readable, 1, m_late ? &untilDue : nullptr, &m_waitMask);
        if (ready > 0) return Io::Done;
        if (ready == 0 && SendDueReply() != Io::Done) return Io::Failed;
        if (ready < 0 && errno != EINTR) return Io::Failed;
    }
}

UsbipConnection::Io UsbipConnection::SendDueReply()
{
    const LateReply late = std::move(*m_late);
    m_late.reset();
    return ReplyToSubmit(late.command, late.result);
}

void UsbipConnection::UseFaults(int controlFd, std::function<void()> detach)
{
    m_controlFd = controlFd;
    m_detach = std::move(detach);
}

Fault UsbipConnection::NextFault(const Command& command)
{
    if (m_controlFd < 0) return {};
    m_faults.ReadFrom(m_controlFd);
    return m_faults.Next(KindOf(command));
}

UsbipConnection::Io UsbipConnection::ReadFull(std::uint8_t* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(m_fd, bytes + done, size - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            return Io::Closed;
        } else if (errno != EINTR) {
            return errno == ECONNRESET ? Io::Closed : Io::Failed;
        }
    }
    return Io::Done;
}

// MSG_NOSIGNAL: vhci shuts the socket down on a detach, and a reply then in
// flight must end the connection, not the program (SIGPIPE).
UsbipConnection::Io UsbipConnection::WriteFull(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t sent = send(m_fd, bytes + done, size - done, MSG_NOSIGNAL);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
        } else if (sent < 0 && errno != EINTR) {
            return errno == EPIPE || errno == ECONNRESET ? Io::Closed : Io::Failed;
        }
    }
    return Io::Done;
}

UsbipConnection::Io UsbipConnection::HandleSubmit(const Command& command)
{
    if (command.transferLength < 0 || command.transferLength > MAX_TRANSFER ||
        command.numberOfPackets > 0)  // no isochronous endpoints here
        return Io::Failed;
    // Only an OUT submission carries data; any direction but 0 and 1 is taken
    // as IN, as the kernel's usbip_host does.
    std::vector<std::uint8_t> outData;
    if (command.direction == DIR_OUT && command.transferLength > 0) {
        outData.resize(static_cast<std::size_t>(command.transferLength));
        const Io io = ReadFull(outData.data(), outData.size());
        if (io != Io::Done) return io;
    }
    ControlResult result;
    if (!DirectionValid(command)) {
        result.status = STATUS_INVALID;
    } else if (command.endpoint == VirtualPinvale::INTERRUPT_IN_ENDPOINT && command.direction == DIR_IN) {
        if (NextFault(command).kind == Fault::Kind::Detach) m_detach();
        return HoldInterrupt(command);
    } else if (command.endpoint == 0) {
        return HandleControl(command, outData);
    } else {
        result.status = STATUS_STALL;
    }
    return ReplyToSubmit(command, result);
}

// A control transfer, answered by the device as any armed fault allows.
UsbipConnection::Io UsbipConnection::HandleControl(const Command& command, const std::vector<std::uint8_t>& outData)
{
    const Fault fault = NextFault(command);
    ControlResult result;
    switch (fault.kind) {
    case Fault::Kind::Detach:
        // Gone before answering: the host gets no reply, the detach closes the connection.
        m_detach();
        return Io::Done;
    case Fault::Kind::Stall: result.status = STATUS_STALL; return ReplyToSubmit(command, result);
    case Fault::Kind::Wrong:
        // The reply that was due is dropped, and the one after it goes out.
        m_device.OnControl(command.setup, outData);
        [[fallthrough]];
    default: result = m_device.OnControl(command.setup, outData); break;
    }
    const std::int32_t most = fault.kind == Fault::Kind::Short ? std::min(fault.amount, command.transferLength)
                                                                 : command.transferLength;
    if (command.direction == DIR_IN && result.actualLength > most) {
        result.inData.resize(static_cast<std::size_t>(most));
        result.actualLength = most;
    }
    if (fault.kind != Fault::Kind::Delay) return ReplyToSubmit(command, result);
    m_late = LateReply{command, std::move(result), Clock::now() + std::chrono::milliseconds(fault.amount)};
    return Io::Done;
}

// Held like a device that NAKs every poll; answered only by an unlink. One
// beyond the bound is refused with -ENOMEM, as a host controller that cannot
// queue it fails usb_submit_urb: the held ones keep their order and stay
// cancellable, and the host learns at once that this one will not complete.
UsbipConnection::Io UsbipConnection::HoldInterrupt(const Command& command)
{
    if (m_pendingInterrupt.size() < m_maxHeldInterrupts) {
        m_pendingInterrupt.insert(command.seqnum);
        return Io::Done;
    }
    ControlResult refused;
    refused.status = STATUS_NO_MEMORY;
    return ReplyToSubmit(command, refused);
}

UsbipConnection::Io UsbipConnection::ReplyToSubmit(const Command& command, const ControlResult& result)
{
    // usbhid reports an OUT transfer's actual length to the caller: it must be
    // the count taken, not 0. A failed transfer moved nothing.
    const bool ok = result.status == STATUS_OK;
    const auto header = EncodeRetSubmit(command.seqnum, result.status, ok ? result.actualLength : 0);
    const std::size_t dataSize = ok && command.direction == DIR_IN ? result.inData.size() : 0;
    iovec parts[2] = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                      {const_cast<std::uint8_t*>(result.inData.data()), dataSize}};
    if (dataSize == 0) return WriteFull(header.data(), header.size());
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    const ssize_t sent = sendmsg(m_fd, &message, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(header.size() + dataSize)) return Io::Done;
    // A short vector write: send the rest piecewise.
    std::vector<std::uint8_t> all(header.begin(), header.end());
    all.insert(all.end(), result.inData.begin(), result.inData.end());
    const std::size_t already = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    return WriteFull(all.data() + already, all.size() - already);
}

UsbipConnection::Io UsbipConnection::HandleUnlink(const Command& command)
{
    // A held transfer is cancelled: -ECONNRESET. One already answered is past
    // cancelling: status 0, and vhci has nothing left to give back.
    bool held = m_pendingInterrupt.erase(command.unlinkSeqnum) > 0;
    // A late reply that the host gave up on never comes, as on a real bus.
    if (m_late && m_late->command.seqnum == command.unlinkSeqnum) {
        m_late.reset();
        held = true;
    }
    const auto header = EncodeRetUnlink(command.seqnum, held ? STATUS_UNLINKED : STATUS_OK);
    return WriteFull(header.data(), header.size());
}

UsbipConnection::End UsbipConnection::Serve()
{
    const End end = ServeUntilEnd();
    // The host unlinks nothing after it has gone: let go of what it left.
    if (end != End::StopRequested) m_pendingInterrupt.clear();
    return end;
}

UsbipConnection::End UsbipConnection::ServeUntilEnd()
{
    for (;;) {
        const Io waited = WaitForCommand();
        if (waited == Io::Interrupted) {
            m_stopReported = true;
            return End::StopRequested;
        }
        if (waited == Io::Failed) return End::ProtocolError;
        std::array<std::uint8_t, HEADER_SIZE> header{};
        const Io io = ReadFull(header.data(), header.size());
        if (io == Io::Closed) return End::HostClosed;
        if (io != Io::Done) return End::ProtocolError;

        const Command command = DecodeCommand(header);
        if (command.command == CMD_SUBMIT) {
            const Io submitted = HandleSubmit(command);
            if (submitted == Io::Closed) return End::HostClosed;
            if (submitted != Io::Done) return End::ProtocolError;
        } else if (command.command == CMD_UNLINK) {
            const Io unlinked = HandleUnlink(command);
            if (unlinked == Io::Closed) return End::HostClosed;
            if (unlinked != Io::Done) return End::ProtocolError;
        } else {
            return End::ProtocolError;
        }
    }
}

} // namespace pinvale::usbip
