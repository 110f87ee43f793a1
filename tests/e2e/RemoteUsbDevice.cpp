/*
 * Runs the device program as a usbip server on the loopback, attaches it with the usbip tool to a
 * vhci_hcd port and waits for its hidraw node. Child processes start through fork and execv, and
 * their output is collected through a pipe against a deadline; a child that overruns is killed and
 * reaped. UsbipServerProcess owns the server's pid: Stop ends it with SIGTERM and parses the state
 * file it wrote, grouped by busid, while Kill ends it with SIGKILL. RemoteUsbDevice starts the
 * server, attaches only once it listens, and in Unplug detaches before stopping the server.
 */
#include "RemoteUsbDevice.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pinvale::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto PROGRAM_TIMEOUT = std::chrono::seconds(20);
constexpr auto START_TIMEOUT = std::chrono::seconds(10);
// Enumeration through vhci takes about 0.45 s under emulation.
constexpr auto ATTACH_TIMEOUT = std::chrono::seconds(10);
constexpr auto POLL_PERIOD = std::chrono::milliseconds(10);
constexpr int VHCI_PORTS = 15;  // USB 1.1/2.0 ports of vhci_hcd.0

// The child runs args[0] with args as its argv, so the strings must stay alive until the fork.
// With output >= 0 the child's stdout and stderr go there. A failed execv exits with 127, and a
// failed fork returns a negative pid.
pid_t Start(const std::vector<std::string>& args, int output)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (output >= 0) {
            dup2(output, 1);
            dup2(output, 2);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status when the process ends before the deadline, else -1.
int WaitForExit(pid_t pid, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        int status = 0;
        // A process killed by a signal also gives -1, the same as a time-out.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(POLL_PERIOD);
    }
    return -1;
}

bool Accepts(std::uint16_t tcpPort)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(tcpPort);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The server takes a connection without a request as a probe and drops it.
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    close(fd);
    return connected;
}

// Checks ports 0 to VHCI_PORTS - 1 in order, so the list is ascending.
std::vector<int> FreeVhciPorts()
{
    std::vector<int> free;
    for (int port = 0; port < VHCI_PORTS; ++port) {
        if (VhciPortFree(port)) free.push_back(port);
    }
    return free;
}

// usbip takes the first free port: wait until no free port still shows the
// device that was on it.
void WaitUntilFreePortsAreIdle()
{
    const auto deadline = Clock::now() + ATTACH_TIMEOUT;
    auto idle = [] {
        for (const int port : FreeVhciPorts()) {
            if (!VhciPortIdle(port)) return false;
        }
        return true;
    };
    while (!idle() && Clock::now() < deadline) std::this_thread::sleep_for(POLL_PERIOD);
}

// Lines without '=' are skipped. A busid line starts a group, and every later key goes into the
// most recent group.
DeviceStates ReadStates(const std::string& path)
{
    DeviceStates states;
    std::ifstream file(path);
    std::string busid;
    for (std::string line; std::getline(file, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (line.compare(0, equals, "busid") == 0) busid = line.substr(equals + 1);
        else states[busid][line.substr(0, equals)] = line.substr(equals + 1);
    }
    return states;
}

} // namespace

// The pipe is O_CLOEXEC, but the copies that dup2 makes on 1 and 2 are not, so the child keeps
// them. The parent must close its write end, or read would never see end of file. If pipe2 or fork
// fails, the result is the default one.
ProgramResult RunProgram(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
    const pid_t pid = Start(args, pipeFds[1]);
    close(pipeFds[1]);
    ProgramResult result;
    const auto deadline = Clock::now() + PROGRAM_TIMEOUT;
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (pid > 0 && Clock::now() < deadline) {
        if (poll(&readable, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t count = read(pipeFds[0], chunk, sizeof chunk);
        // End of file comes only once every holder of the write end has exited or closed it,
        // children of the child included.
        if (count <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    if (pid > 0) {
        // Waits only for the time left before the shared deadline. If the child is still running
        // then, it is killed and reaped.
        result.status = WaitForExit(pid, deadline);
        if (result.status < 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
    return result;
}

ProgramResult RunUsbip(std::uint16_t tcpPort, const std::vector<std::string>& args)
{
    std::vector<std::string> all{USBIP_PROGRAM, "--tcp-port", std::to_string(tcpPort)};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all);
}

UsbipServerProcess::UsbipServerProcess(std::uint16_t tcpPort, const std::vector<int>& ids,
                                       const DeviceOptions& settings)
    : m_tcpPort(tcpPort), m_stateFile("/tmp/pinvale-usbip-tcp-" + std::to_string(tcpPort) + ".state")
{
    // Removing an old file keeps Stop from parsing states left by an earlier server on the same
    // port.
    unlink(m_stateFile.c_str());
    std::vector<std::string> args{DeviceProgramPath(), "--listen", "127.0.0.1:" + std::to_string(tcpPort),
                                  "--state", m_stateFile};
    const std::vector<std::string> device = DeviceArguments(settings);
    args.insert(args.end(), device.begin(), device.end());
    std::string idList;
    // For example, ids {7, 8} give "7,8".
    for (const int id : ids) idList += (idList.empty() ? "" : ",") + std::to_string(id);
    args.insert(args.end(), {"--id", idList});  // the later --id wins
    m_pid = Start(args, -1);
    const auto deadline = Clock::now() + START_TIMEOUT;
    // If neither connecting nor exiting happens within START_TIMEOUT, m_listening stays false but
    // m_pid is kept, so the destructor kills the server.
    while (m_pid > 0 && Clock::now() < deadline) {
        if (Accepts(tcpPort)) {
            m_listening = true;
            return;
        }
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {  // it gave up, e.g. the port was taken
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
}

UsbipServerProcess::~UsbipServerProcess()
{
    Kill();
}

DeviceStates UsbipServerProcess::Stop()
{
    if (m_pid <= 0) return {};
    kill(m_pid, SIGTERM);
    m_exitStatus = WaitForExit(m_pid, Clock::now() + START_TIMEOUT);
    // An overrun leaves m_pid set, so Kill in the destructor still ends the process.
    if (m_exitStatus < 0) return {};
    m_pid = -1;
    return ReadStates(m_stateFile);
}

bool UsbipServerProcess::Kill()
{
    if (m_pid <= 0) return false;
    const bool killed = kill(m_pid, SIGKILL) == 0;
    // Blocks until the process is reaped, because SIGKILL cannot be caught.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return killed;
}

// The first port from the snapshot taken before the attach that is no longer free counts as the
// new device's port. Without waiting for the ports to go idle, a port still held by an earlier
// device could be picked. Returns -1 on any failure.
int UsbipAttach(std::uint16_t tcpPort, const std::string& busid, std::string* output)
{
    WaitUntilFreePortsAreIdle();
    const std::vector<int> freeBefore = FreeVhciPorts();
    const ProgramResult attach = RunUsbip(tcpPort, {"attach", "-r", "127.0.0.1", "-b", busid});
    if (output != nullptr) *output = attach.output;
    if (attach.status != 0) return -1;
    for (const int port : freeBefore) {
        if (!VhciPortFree(port)) return port;
    }
    return -1;
}

bool UsbipDetach(int port)
{
    return RunProgram({USBIP_PROGRAM, "detach", "-p", std::to_string(port)}).status == 0;
}

std::string WaitForHidrawNode(int port)
{
    const auto deadline = Clock::now() + ATTACH_TIMEOUT;
    while (Clock::now() < deadline) {
        const std::string node = HidrawNodeOnPort(port);
        struct stat info {};
        // The node must also exist on the filesystem, not only be named for the port.
        if (!node.empty() && stat(node.c_str(), &info) == 0) return node;
        std::this_thread::sleep_for(POLL_PERIOD);
    }
    return {};
}

RemoteUsbDevice::RemoteUsbDevice(const DeviceOptions& options)
    : m_server(static_cast<std::uint16_t>(USBIP_TCP_PORT + options.port), {options.id}, options)
{
    if (!m_server.Listening()) return;
    // The server exports a single device with busid "1-1".
    m_port = UsbipAttach(m_server.TcpPort(), "1-1", &m_attachOutput);
    if (m_port >= 0) m_hidrawNode = WaitForHidrawNode(m_port);
}

RemoteUsbDevice::~RemoteUsbDevice()
{
    if (m_port >= 0) UsbipDetach(m_port);
}

std::map<std::string, std::string> RemoteUsbDevice::Unplug()
{
    if (m_port >= 0) UsbipDetach(m_port);
    // Resetting the port keeps the destructor from detaching a second time.
    m_port = -1;
    // Through operator[], a missing "1-1" group gives an empty map, the same as a server that did
    // not stop in time.
    return m_server.Stop()["1-1"];
}

} // namespace pinvale::e2e
