/*
 * Runs a USB/IP export server with one accepting thread and one thread per running import. Run
 * waits in ppoll and passes each accepted socket to Answer. Answer reads one operation header
 * under a short timeout and then answers a device list, refuses the request or hands on an import.
 * An accepted import keeps its socket and is served by UsbipConnection on its Slot's own thread.
 * Each Slot's mutex guards the socket, busy flag, import count and failure flag that the accepting
 * thread, the import thread and the state readers share.
 */
#include "UsbipServer.h"

#include "UsbipConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pinvale::usbip {
namespace {

// A client has this long to send its request; the server answers one client
// at a time, so a silent one must not hold it up.
constexpr int REQUEST_SECONDS = 2;

// Import connections probe a silent peer after this many seconds, so that a
// client that vanished without closing frees its device within a minute.
constexpr int KEEPALIVE_IDLE_SECONDS = 10;
constexpr int KEEPALIVE_INTERVAL_SECONDS = 5;
constexpr int KEEPALIVE_PROBES = 3;

// The imports never see a stop request: the server ends them by cutting
// their connections.
const volatile std::sig_atomic_t NO_STOP = 0;

// Retries reads cut short by a signal. It fails on end of stream and on any other error, including
// EAGAIN when the receive timeout expires.
bool ReadExactly(int fd, std::uint8_t* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got > 0) done += static_cast<std::size_t>(got);
        else if (got == 0 || errno != EINTR) return false;
    }
    return true;
}

// MSG_NOSIGNAL makes a closed peer an EPIPE failure instead of a SIGPIPE that would end the
// process.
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

// Sets the same limit for receiving and sending; 0 seconds means no limit.
void SetTimeouts(int fd, int seconds)
{
    const timeval timeout{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void SetOption(int fd, int level, int name, int value)
{
    setsockopt(fd, level, name, &value, sizeof value);
}

void Log(const std::string& text)
{
    std::fprintf(stderr, "pinvale-usbip: %s\n", text.c_str());
}

// Masked to 16 bits, so always exactly four lower-case digits.
std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value & 0xFFFF);
    return text;
}

} // namespace

// `firmware` is declared before `device`, so it is already constructed when the device's
// constructor receives it.
ExportedDevice::ExportedDevice(const DeviceIdentity& identity)
    : device(identity, firmware), lowSpeed(identity.lowSpeed)
{
}

UsbipServer::UsbipServer(std::vector<std::unique_ptr<ExportedDevice>> devices)
{
    // The first device gets bus ID "1-1" and device number 2, the second "1-2" and 3.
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

// Cuts and joins the imports before the listener closes; their threads refer to the slots this
// object owns.
UsbipServer::~UsbipServer()
{
    EndImports();
    if (m_listener >= 0) close(m_listener);
}

std::string UsbipServer::Listen(const std::string& address, std::uint16_t port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) return "not an IPv4 address: " + address;
    // A failure after this line leaves m_listener open; the destructor closes it.
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) return std::string("socket: ") + std::strerror(errno);
    SetOption(m_listener, SOL_SOCKET, SO_REUSEADDR, 1);  // restart at once on the same port
    if (bind(m_listener, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        listen(m_listener, 16) != 0)
        return address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    socklen_t length = sizeof where;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&where), &length);
    // With port 0 the kernel picked the port, and getsockname reports which one.
    m_port = ntohs(where.sin_port);
    return {};
}

bool UsbipServer::Run(const volatile std::sig_atomic_t& stopRequested, const sigset_t& waitMask)
{
    pollfd incoming{m_listener, POLLIN, 0};
    for (;;) {
        // Checked before each wait. A stop signal arriving during ppoll makes it return with
        // EINTR, and the loop comes back here.
        if (stopRequested) return true;
        const int ready = ppoll(&incoming, 1, nullptr, &waitMask);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        // ECONNABORTED means a client gave up while queued. It and EINTR are retried; any other
        // error ends Run.
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            Answer(connection);
        } else if (errno != EINTR && errno != ECONNABORTED) {  // e.g. out of descriptors: not a busy loop
            Log(std::string("accept: ") + std::strerror(errno));
            return false;
        }
    }
}

// One request per connection, as usbipd takes them; only an accepted import
// keeps its connection, for the URB traffic.
void UsbipServer::Answer(int connection)
{
    // While Answer runs, no other client is accepted, so a silent client delays the next one by at
    // most REQUEST_SECONDS.
    SetTimeouts(connection, REQUEST_SECONDS);
    std::array<std::uint8_t, OP_HEADER_SIZE> bytes{};
    if (!ReadExactly(connection, bytes.data(), bytes.size())) {  // a probe, or a client that gave up
        close(connection);
        return;
    }
    const OpHeader header = DecodeOpHeader(bytes);
    // A request in another protocol version gets no reply; the connection is closed after logging.
    if (header.version != PROTOCOL_VERSION) {
        Log("request of protocol version " + Hex4(header.version) + " refused; this server speaks " +
            Hex4(PROTOCOL_VERSION));
    } else if (header.code == OP_REQ_DEVLIST) {
        std::vector<ExportRecord> records;
        for (const auto& slot : m_slots) records.push_back(slot->record);
        SendAll(connection, EncodeDeviceList(records));
    } else if (header.code == OP_REQ_IMPORT) {
        // The import path closes or keeps the socket itself, so it returns before the close below.
        AnswerImport(connection);
        return;
    } else {
        Log("unknown request " + Hex4(header.code) + " refused");
    }
    close(connection);
}

void UsbipServer::AnswerImport(int connection)
{
    std::array<std::uint8_t, BUSID_SIZE> field{};
    if (!ReadExactly(connection, field.data(), field.size())) {
        Log("import request cut short");
        close(connection);
        return;
    }
    const std::optional<std::string> busid = DecodeBusid(field);
    // A busid field that does not decode counts the same as an unknown device.
    Slot* slot = busid ? Find(*busid) : nullptr;
    std::uint32_t refusal = slot == nullptr ? OP_STATUS_NO_DEVICE : OP_STATUS_OK;
    if (slot != nullptr) {
        const std::lock_guard<std::mutex> lock(slot->mutex);
        // Only StartImport sets inUse, on the accepting thread, so the flag cannot be set by
        // another import between this check and StartImport.
        if (slot->inUse) refusal = OP_STATUS_BUSY;
    }
    if (refusal != OP_STATUS_OK) {
        Log("import of " + busid.value_or("(no bus ID)") +
            (refusal == OP_STATUS_BUSY ? " refused: imported already" : " refused: no such device"));
        SendAll(connection, EncodeImportRefusal(refusal));
        close(connection);
        return;
    }
    // If the reply cannot be sent, the slot is left untouched and stays free.
    if (!SendAll(connection, EncodeImportReply(slot->record))) {
        close(connection);
        return;
    }
    StartImport(*slot, connection);
}

UsbipServer::Slot* UsbipServer::Find(const std::string& busid)
{
    for (const auto& slot : m_slots) {
        if (slot->record.busid == busid) return slot.get();
    }
    return nullptr;
}

void UsbipServer::StartImport(Slot& slot, int connection)
{
    // Clears the 2-second request timeouts. With keepalive, a silent peer is dropped after about
    // 10 + 3 × 5 = 25 seconds.
    SetTimeouts(connection, 0);  // the URB traffic waits as long as the host lets it
    SetOption(connection, IPPROTO_TCP, TCP_NODELAY, 1);  // each reply is one small exchange
    SetOption(connection, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetOption(connection, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_SECONDS);
    SetOption(connection, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_SECONDS);
    SetOption(connection, IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_PROBES);
    // inUse was false, so the previous import thread has already released the slot, and this join
    // waits at most for its return.
    if (slot.server.joinable()) slot.server.join();  // the last import's thread, already ending
    {
        const std::lock_guard<std::mutex> lock(slot.mutex);
        slot.inUse = true;
        slot.connection = connection;
        ++slot.imports;
    }
    // The slot is held by reference: the thread must end before the slot's unique_ptr is freed,
    // which EndImports ensures.
    slot.server = std::thread(ServeImport, std::ref(slot), connection);
}

void UsbipServer::ServeImport(Slot& slot, int connection)
{
    // The thread started with the stop signals blocked, and keeps them so.
    sigset_t blocked;
    // A null new set only reads the mask, and the same mask is passed on as the wait mask, so the
    // stop signals stay blocked in this thread.
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    UsbipConnection served(connection, slot.exported->device, NO_STOP, blocked);
    const UsbipConnection::End end = served.Serve();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    // `failed` is never cleared, so one broken import marks the device as failed for good.
    if (end != UsbipConnection::End::HostClosed) slot.failed = true;
    // The socket is closed and reset under the lock, so EndImports never shuts down a descriptor
    // that is already closed.
    close(connection);
    slot.connection = -1;
    slot.inUse = false;
}

void UsbipServer::EndImports()
{
    for (const auto& slot : m_slots) {
        const std::lock_guard<std::mutex> lock(slot->mutex);
        // shutdown wakes the import's blocked read, and Serve then returns. Every socket is cut
        // before any join, so the imports end together.
        if (slot->connection >= 0) shutdown(slot->connection, SHUT_RDWR);
    }
    for (const auto& slot : m_slots) {
        // Joined without holding the slot's mutex, because ServeImport takes that mutex as it
        // finishes.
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
        // The slot's `failed` flag becomes DescribeState's clean flag, giving "end=error" once any
        // import of this device broke.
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
