#include "UsbipServer.h"

#include "UsbipConnection.h"
#include "UsbipRequest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <system_error>

namespace pinvale::usbip {
namespace {

using Clock = std::chrono::steady_clock;

// Connections that wait in the kernel until the server takes them; the server
// takes them at once, so this only covers a burst, and costs nothing idle.
constexpr int LISTEN_BACKLOG = SOMAXCONN;
constexpr int ACCEPTS_PER_ROUND = 16;

// A silent import connection is probed after this long, then every second;
// with TCP_USER_TIMEOUT set, the connection ends once the peer has been
// silent for that time and a probe went unanswered.
constexpr int KEEPALIVE_IDLE_SECONDS = 5;
constexpr int KEEPALIVE_INTERVAL_SECONDS = 1;

// The imports never see a stop request: the server ends them by cutting
// their connections.
const volatile std::sig_atomic_t NO_STOP = 0;

void SetOption(int fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof value);
}

// Every accepted connection: a peer that vanished, or stopped reading, ends
// it within `peerTimeout` instead of the kernel's minutes of retries.
void LimitSilentPeer(int fd, std::chrono::milliseconds peerTimeout)
{
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(peerTimeout.count()));
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_SECONDS);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_SECONDS);
}

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent > 0) done += static_cast<std::size_t>(sent);
        else if (sent == 0 || errno != EINTR) return false;
    }
    return true;
}

void MakeBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Errors of accept that say the listening socket itself is broken.
bool ListenerBroken(int error)
{
    return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EFAULT;
}

// Errors of accept that pass once descriptors or memory are given back.
bool OutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

timespec ToTimespec(Clock::duration wait)
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(wait, Clock::duration{}));
    return {static_cast<time_t>(nanoseconds.count() / 1'000'000'000),
            static_cast<long>(nanoseconds.count() % 1'000'000'000)};
}

std::thread StartStdThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

void LogToStandardError(const std::string& text)
{
    std::fprintf(stderr, "pinvale-usbip: %s\n", text.c_str());
}

} // namespace

ExportedDevice::ExportedDevice(const DeviceIdentity& identity)
    : device(identity, firmware), lowSpeed(identity.lowSpeed)
{
}

UsbipServer::UsbipServer(std::vector<std::unique_ptr<ExportedDevice>> devices, ServerLimits limits,
                         ThreadStarter startThread, LogSink log)
    : m_limits(limits), m_startThread(startThread ? std::move(startThread) : StartStdThread),
      m_log(log ? std::move(log) : LogToStandardError)
{
    std::uint32_t port = 1;
    for (auto& exported : devices) {
        auto slot = std::make_unique<Slot>();
        const std::string busid = "1-" + std::to_string(port);
        // Device number 1 is the root hub's on a real bus.
        slot->record = DescribeExport(exported->device, busid, 1, port + 1,
                                      exported->lowSpeed ? SPEED_LOW : SPEED_FULL);
        slot->exported = std::move(exported);
        m_slots.push_back(std::move(slot));
        ++port;
    }
}

UsbipServer::~UsbipServer()
{
    EndImports();
}

void UsbipServer::Log(const std::string& text) const
{
    m_log(text);
}

std::string UsbipServer::Listen(const std::string& address, std::uint16_t port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) return "not an IPv4 address: " + address;
    m_listener = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int listener = m_listener.Get();
    if (listener < 0) return std::string("socket: ") + std::strerror(errno);
    SetOption(listener, SOL_SOCKET, SO_REUSEADDR, 1);  // restart at once on the same port
    if (bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener, LISTEN_BACKLOG) != 0)
        return address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    socklen_t length = sizeof where;
    getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length);
    m_port = ntohs(where.sin_port);
    return {};
}

// One loop for every connection still in its request: no client is waited on,
// each has its own deadline, and the stop signals come in only in ppoll.
bool UsbipServer::Run(const volatile std::sig_atomic_t& stopRequested, const sigset_t& waitMask)
{
    bool listening = true;
    while (listening && !stopRequested) listening = WaitAndServe(waitMask);
    m_waiting.clear();  // requests still unanswered end with the server
    return listening;
}

bool UsbipServer::WaitAndServe(const sigset_t& waitMask)
{
    const bool takeNew = Clock::now() >= m_acceptPausedUntil;
    std::vector<pollfd> watched = Watched(takeNew);
    const timespec timeout = UntilNextDeadline(takeNew);
    const int ready = ppoll(watched.data(), watched.size(), &timeout, &waitMask);
    if (ready < 0) return errno == EINTR;
    const std::size_t first = takeNew ? 1 : 0;
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
        if (!Advance(m_waiting[i], watched[first + i].revents)) m_waiting[i].socket.Reset();
    }
    const Clock::time_point now = Clock::now();
    std::erase_if(m_waiting,
                  [now](const Waiting& waiting) { return waiting.socket.Get() < 0 || waiting.deadline <= now; });
    // A new connection goes behind the others, after their events are taken.
    return !takeNew || watched[0].revents == 0 || TakeNewConnections();
}

std::vector<pollfd> UsbipServer::Watched(bool takeNew) const
{
    std::vector<pollfd> watched;
    if (takeNew) watched.push_back({m_listener.Get(), POLLIN, 0});
    for (const Waiting& waiting : m_waiting)
        watched.push_back({waiting.socket.Get(), static_cast<short>(waiting.reply.empty() ? POLLIN : POLLOUT), 0});
    return watched;
}

timespec UsbipServer::UntilNextDeadline(bool takeNew) const
{
    const Clock::time_point now = Clock::now();
    Clock::time_point next = takeNew ? now + std::chrono::hours(1) : m_acceptPausedUntil;
    for (const Waiting& waiting : m_waiting) next = std::min(next, waiting.deadline);
    return ToTimespec(next - now);
}

// Accepts the connections that came, a burst at most per round so that the
// waiting ones are served between bursts; false only when the listening
// socket is broken. Beyond the bound on waiting requests a connection is
// closed as soon as it is accepted.
bool UsbipServer::TakeNewConnections()
{
    for (int taken = 0; taken < ACCEPTS_PER_ROUND; ++taken) {
        UniqueFd connection(accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.Get() < 0) return AcceptFailed(errno);
        m_acceptFailing = false;
        if (m_waiting.size() >= m_limits.maxWaitingRequests) continue;
        LimitSilentPeer(connection.Get(), m_limits.peerTimeout);
        m_waiting.push_back({std::move(connection), {}, {}, 0, Clock::now() + m_limits.requestDeadline});
    }
    return true;
}

// Out of descriptors or memory passes: new connections wait in the backlog
// for a moment, and each waiting one still gets its answer or its deadline.
// Any other error but a broken listener (EAGAIN: all were taken; a network
// error of a connection that went before it was taken) ends this round only.
bool UsbipServer::AcceptFailed(int error)
{
    if (ListenerBroken(error)) {
        Log(std::string("accept: ") + std::strerror(error));
        return false;
    }
    if (OutOfResources(error)) {
        if (!m_acceptFailing) Log(std::string("accept: ") + std::strerror(error) + "; pausing new connections");
        m_acceptFailing = true;
        m_acceptPausedUntil = Clock::now() + m_limits.acceptPause;
    }
    return true;
}

// Takes what the connection sent, or sends it more of its answer; false once
// it is done with: answered, handed to an import's thread, or gone.
bool UsbipServer::Advance(Waiting& waiting, short events)
{
    if (events == 0) return true;
    return waiting.reply.empty() ? Receive(waiting) : SendReply(waiting);
}

// Reads no further than the request, so that nothing of the URB traffic
// behind an import is taken from its connection.
bool UsbipServer::Receive(Waiting& waiting)
{
    std::array<std::uint8_t, OP_HEADER_SIZE + BUSID_SIZE> bytes{};
    const std::size_t wanted = ParseClientRequest(waiting.received).size - waiting.received.size();
    const ssize_t got = recv(waiting.socket.Get(), bytes.data(), std::min(wanted, bytes.size()), MSG_DONTWAIT);
    if (got == 0) return false;  // a probe, or a client that gave up
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    waiting.received.insert(waiting.received.end(), bytes.begin(), bytes.begin() + got);
    const ClientRequest request = ParseClientRequest(waiting.received);
    switch (request.kind) {
    case RequestKind::Incomplete: return true;
    case RequestKind::DeviceList: waiting.reply = EncodeDeviceList(Records()); break;
    case RequestKind::Import:
        if (AnswerImport(waiting, request.busid)) return false;
        break;
    case RequestKind::Refused: Log(request.refusal); return false;
    }
    return SendReply(waiting);
}

bool UsbipServer::SendReply(Waiting& waiting)
{
    const std::size_t left = waiting.reply.size() - waiting.sent;
    const ssize_t sent =
        send(waiting.socket.Get(), waiting.reply.data() + waiting.sent, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    waiting.sent += static_cast<std::size_t>(sent);
    return waiting.sent < waiting.reply.size();
}

std::vector<ExportRecord> UsbipServer::Records() const
{
    std::vector<ExportRecord> records;
    for (const auto& slot : m_slots) records.push_back(slot->record);
    return records;
}

// True when the import's thread took the connection over (and answers it);
// else the refusal is the waiting connection's reply.
bool UsbipServer::AnswerImport(Waiting& waiting, const std::optional<std::string>& busid)
{
    const std::string named = busid ? "import of " + EscapeForLog(*busid) : std::string("import of no bus ID");
    Slot* slot = busid ? Find(*busid) : nullptr;
    std::uint32_t status = OP_STATUS_NO_DEVICE;
    if (slot != nullptr) status = Claim(*slot) ? OP_STATUS_OK : OP_STATUS_BUSY;
    if (status == OP_STATUS_OK) {
        const std::string failure = StartImport(*slot, waiting.socket);
        if (failure.empty()) return true;
        Log(named + " refused: " + failure);
        status = OP_STATUS_FAILED;
    } else {
        Log(named + (status == OP_STATUS_BUSY ? " refused: imported already" : " refused: no such device"));
    }
    waiting.reply = EncodeImportRefusal(status);
    return false;
}

UsbipServer::Slot* UsbipServer::Find(const std::string& busid)
{
    for (const auto& slot : m_slots) {
        if (slot->record.busid == busid) return slot.get();
    }
    return nullptr;
}

bool UsbipServer::Claim(Slot& slot)
{
    const std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.inUse) return false;
    slot.inUse = true;
    return true;
}

// Hands the connection to a thread of its own, which tells the client it is
// imported; empty when it did, else why not (the slot is free again and the
// connection still the caller's).
std::string UsbipServer::StartImport(Slot& slot, UniqueFd& connection)
{
    if (slot.server.joinable()) slot.server.join();  // the last import's, past its last use of the slot
    const int fd = connection.Get();
    {
        const std::lock_guard<std::mutex> lock(slot.mutex);
        slot.connection = fd;
    }
    try {
        slot.server = m_startThread([this, &slot, fd] { ServeImport(slot, fd); });
    } catch (const std::system_error& error) {
        const std::lock_guard<std::mutex> lock(slot.mutex);
        slot.connection = -1;
        slot.inUse = false;
        return std::string("no thread to serve it: ") + error.what();
    }
    connection.Release();  // the import's thread closes it
    const std::lock_guard<std::mutex> lock(slot.mutex);
    ++slot.imports;
    return {};
}

void UsbipServer::ServeImport(Slot& slot, int connection)
{
    MakeBlocking(connection);  // the URB traffic waits in ppoll, as on a socketpair
    SetOption(connection, IPPROTO_TCP, TCP_NODELAY, 1);  // each reply is one small exchange
    bool clean = true;
    if (SendAll(connection, EncodeImportReply(slot.record))) {
        // The thread started with the stop signals blocked, and keeps them so.
        sigset_t blocked;
        pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
        UsbipConnection served(connection, slot.exported->device, NO_STOP, blocked, m_limits.maxHeldInterrupts);
        clean = served.Serve() == UsbipConnection::End::HostClosed;
    }
    const std::lock_guard<std::mutex> lock(slot.mutex);
    if (!clean) slot.failed = true;
    close(connection);
    slot.connection = -1;
    slot.inUse = false;
}

void UsbipServer::EndImports()
{
    for (const auto& slot : m_slots) {
        const std::lock_guard<std::mutex> lock(slot->mutex);
        if (slot->connection >= 0) shutdown(slot->connection, SHUT_RDWR);
    }
    for (const auto& slot : m_slots) {
        if (slot->server.joinable()) slot->server.join();
    }
}

std::string UsbipServer::DescribeStates() const
{
    std::string text;
    for (const auto& slot : m_slots) {
        const std::lock_guard<std::mutex> lock(slot->mutex);
        text += "busid=" + slot->record.busid + "\nimports=" + std::to_string(slot->imports) + "\n";
        const ExportedDevice& exported = *slot->exported;
        text += DescribeState(exported.firmware, exported.chip, exported.device, !slot->failed);
    }
    return text;
}

bool UsbipServer::Clean() const
{
    for (const auto& slot : m_slots) {
        const std::lock_guard<std::mutex> lock(slot->mutex);
        if (slot->failed) return false;
    }
    return true;
}

} // namespace pinvale::usbip
