// Figures of a pinvale-usbip server under hostile clients, for the record
// (not a test): its memory and descriptors after 3 M interrupt submissions on
// an import and after that client left, with idle connections open, and how
// long a device list and a stop wait while a client sends a byte at a time.
// The server runs in a child process with its default limits, so that its
// own memory and descriptors are read from /proc.
#include "UsbipServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pinvale::usbip;
using Clock = std::chrono::steady_clock;

namespace {

// Submissions take seqnums from 1 up to this count, so none collides with the seqnum 0 of the
// closing control transfer.
constexpr std::uint32_t INTERRUPT_SUBMISSIONS = 3'000'000;
constexpr int IDLE_CONNECTIONS = 200;

// Set only by OnStop, the SIGTERM handler of the child; the server's Run reads it.
volatile std::sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

// The child: a server with one device on `port` until SIGTERM.
[[noreturn]] void RunServer(int ready)
{
    // SIGTERM is blocked before the server exists, and the mask from before is kept as waitMask,
    // so the signal can come in only while Run waits with that mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stop, &waitMask);
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigaction(SIGTERM, &action, nullptr);
    std::vector<std::unique_ptr<ExportedDevice>> devices;
    devices.push_back(std::make_unique<ExportedDevice>(DeviceIdentity{}));
    UsbipServer server(std::move(devices));
    // Port 0 lets the system pick a free port, which Port() then reports to the parent through the
    // pipe; on failure _exit ends the child without flushing the stdio buffers it copied from the
    // parent.
    if (!server.Listen("127.0.0.1", 0).empty()) _exit(1);
    const std::uint16_t port = server.Port();
    if (write(ready, &port, sizeof port) != sizeof port) _exit(1);
    server.Run(g_stop, waitMask);
    server.EndImports();
    _exit(0);
}

// Reads the VmRSS line of the process's status file; stol skips the spaces after the label and
// stops at the unit, so "VmRSS:   5120 kB" gives 5120. Returns -1 when the line is missing.
long RssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

int Descriptors(pid_t pid)
{
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) return -1;
    // Counts the entries of the process's fd folder, leaving out names that begin with a dot ("."
    // and ".."); -1 if the folder cannot be opened.
    int count = 0;
    while (const dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    closedir(folder);
    return count;
}

int Connect(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    // A receive that waits more than 120 s returns an error, so a server that stops answering ends
    // the wait instead of hanging the run.
    const timeval timeout{120, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

void Put32(std::uint8_t* at, std::uint32_t value)
{
    // Big-endian: 0x01020304 is stored as the bytes 01 02 03 04; Get32 reads it back the same way.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t Get32(const std::uint8_t* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// A request of version 1.1.1; with a bus ID it is followed by its 32-byte field.
std::vector<std::uint8_t> Header(std::uint16_t code, const char* busid)
{
    // 8 bytes of header, or 40 with the bus ID; strncpy copies at most 31 characters into the
    // zeroed field, so its last byte stays zero.
    std::vector<std::uint8_t> request(busid != nullptr ? 40 : 8, 0);
    request[0] = 0x01;
    request[1] = 0x11;
    request[2] = static_cast<std::uint8_t>(code >> 8);
    request[3] = static_cast<std::uint8_t>(code);
    if (busid != nullptr) std::strncpy(reinterpret_cast<char*>(&request[8]), busid, 31);
    return request;
}

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    // True only when a single send takes all the bytes; MSG_NOSIGNAL turns a closed peer into an
    // error return instead of SIGPIPE.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Bytes up to the server's close (or its time-out).
std::size_t ReceiveUntilClosed(int fd)
{
    std::size_t total = 0;
    std::uint8_t chunk[4096];
    // Stops at the server's close (0) or at an error or the receive time-out (-1).
    for (ssize_t got; (got = recv(fd, chunk, sizeof chunk, 0)) > 0;) total += static_cast<std::size_t>(got);
    return total;
}

bool Imported(std::uint16_t port, int& fd)
{
    fd = Connect(port);
    std::uint8_t reply[8 + 0x138];
    // The import counts as accepted when the whole reply of 8 + 0x138 bytes arrives and its status
    // word at offset 4 is zero; fd is set even when the import fails.
    return SendAll(fd, Header(0x8003, "1-1")) && recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply &&
           Get32(reply + 4) == 0;
}

// Submits the interrupt transfers, then one control transfer (seqnum 0)
// whose reply says that all before it were taken; counts the other replies.
std::uint32_t FloodInterrupts(int fd)
{
    std::atomic<std::uint32_t> replies{0};
    // Counts the replies that come before the control reply; at the first header with seqnum 0 it
    // reads that reply's 2 data bytes and ends.
    std::thread reader([&] {
        std::uint8_t header[48];
        while (recv(fd, header, sizeof header, MSG_WAITALL) == sizeof header) {
            if (Get32(header + 4) == 0) {
                std::uint8_t data[2];
                recv(fd, data, sizeof data, MSG_WAITALL);
                return;
            }
            ++replies;
        }
    });
    std::vector<std::uint8_t> batch;
    for (std::uint32_t seqnum = 1; seqnum <= INTERRUPT_SUBMISSIONS; ++seqnum) {
        std::uint8_t submit[48] = {};
        Put32(submit, 1);
        Put32(submit + 4, seqnum);
        // Direction 1 (IN), endpoint 1, and 8 bytes asked for at offset 24.
        Put32(submit + 12, 1);
        Put32(submit + 16, 1);
        Put32(submit + 24, 8);
        batch.insert(batch.end(), submit, submit + 48);
        // Sends 1024 submissions (48 KiB) at a time; 3,000,000 makes 2929 full batches and a last
        // one of 704, sent when seqnum reaches the count.
        if (batch.size() >= 48 * 1024 || seqnum == INTERRUPT_SUBMISSIONS) {
            SendAll(fd, batch);
            batch.clear();
        }
    }
    // The closing status request: seqnum left at 0, direction IN, endpoint 0, 2 bytes, with its
    // 8-byte setup at offset 40.
    std::uint8_t status[48] = {};
    Put32(status, 1);
    Put32(status + 12, 1);
    Put32(status + 24, 2);
    const std::uint8_t setup[8] = {0x80, 0x00, 0, 0, 0, 0, 2, 0};
    std::memcpy(status + 40, setup, 8);
    SendAll(fd, std::vector<std::uint8_t>(status, status + 48));
    // join waits for the seqnum-0 reply, so the count is final when it is returned.
    reader.join();
    return replies;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void MeasureInterruptFlood(pid_t server, std::uint16_t port)
{
    int fd = -1;
    if (!Imported(port, fd)) {
        std::printf("import failed\n");
        return;
    }
    std::printf("after the import:                      RSS %6ld KiB, %3d descriptors\n", RssKiB(server),
                Descriptors(server));
    const std::uint32_t refused = FloodInterrupts(fd);
    std::printf("after %u interrupt submissions:   RSS %6ld KiB, %3d descriptors (%u answered at once)\n",
                INTERRUPT_SUBMISSIONS, RssKiB(server), Descriptors(server), refused);
    // After the flooding connection closes, imports are retried every 50 ms until one succeeds;
    // that connection is closed too, and the figures are read 200 ms later.
    close(fd);
    int again = -1;
    while (!Imported(port, again)) {
        close(again);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(again);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("after that client left:                RSS %6ld KiB, %3d descriptors\n", RssKiB(server),
                Descriptors(server));
}

// One byte every 100 ms: the 40-byte import takes 4 s.
class Dribbler {
public:
    // m_fd is declared before m_thread, so the socket is connected before the thread captures it;
    // the constructor then waits 300 ms so the first bytes reach the server before the caller goes
    // on.
    explicit Dribbler(std::uint16_t port)
        : m_fd(Connect(port)), m_thread([fd = m_fd] {
              for (const std::uint8_t byte : Header(0x8003, "1-1")) {
                  if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~Dribbler()
    {
        // Waits until all 40 bytes are sent or a send fails, about 4 s at most, before closing.
        m_thread.join();
        close(m_fd);
    }

private:
    int m_fd;
    std::thread m_thread;
};

void MeasureIdleAndSlowClients(pid_t server, std::uint16_t port)
{
    std::vector<int> idle;
    const Clock::time_point opening = Clock::now();
    for (int i = 0; i < IDLE_CONNECTIONS; ++i) idle.push_back(Connect(port));
    std::printf("opening %d idle connections took %.3f s\n", IDLE_CONNECTIONS, Seconds(Clock::now() - opening));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("with %d idle connections:             RSS %6ld KiB, %3d descriptors\n", IDLE_CONNECTIONS,
                RssKiB(server), Descriptors(server));
    for (const int fd : idle) close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(6));  // past the deadline of every waiting one
    {
        // The inner scope ends this Dribbler, waiting for its last byte, before the second one
        // starts.
        const Dribbler slow(port);
        const Clock::time_point asked = Clock::now();
        const int list = Connect(port);
        SendAll(list, Header(0x8005, nullptr));
        // Counts the list reply's bytes up to the server's close, timed while the slow import is
        // still arriving.
        const std::size_t listed = ReceiveUntilClosed(list);
        std::printf("a device list while a client sends a byte at a time: %zu bytes after %.3f s\n", listed,
                    Seconds(Clock::now() - asked));
        close(list);
    }
    // This Dribbler is still sending when SIGTERM goes out; its destructor, which waits for its
    // thread, runs only when the function returns.
    const Dribbler slow(port);
    const Clock::time_point stopped = Clock::now();
    kill(server, SIGTERM);
    // waitpid returns once the child has exited, so the printed time covers the whole stop.
    waitpid(server, nullptr, 0);
    std::printf("SIGTERM while a client sends a byte at a time: ended after %.3f s\n",
                Seconds(Clock::now() - stopped));
}

} // namespace

int main()
{
    int pipe[2];
    if (::pipe(pipe) != 0) return 1;
    const pid_t server = fork();
    // The child never returns from RunServer; the parent's read gets the two port bytes only once
    // the server listens.
    if (server == 0) RunServer(pipe[1]);
    std::uint16_t port = 0;
    if (read(pipe[0], &port, sizeof port) != sizeof port) return 1;
    std::printf("server started:                        RSS %6ld KiB, %3d descriptors\n", RssKiB(server),
                Descriptors(server));
    MeasureInterruptFlood(server, port);
    // The flood runs first; the idle and slow clients come last because their final step stops the
    // server.
    MeasureIdleAndSlowClients(server, port);
    return 0;
}
