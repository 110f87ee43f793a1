/*
 * Runs the device program (pinvale-usbip) as a child process on one vhci_hcd port and polls sysfs
 * until a hidraw node shows up under that port. Unplugging writes the port number to vhci's detach
 * file (Stop sends SIGTERM instead), then waits for the child to exit and reads back the key=value
 * state file it wrote. The constructor first waits for the port to be idle, so a node left by the
 * previous device is not taken for the new one. m_plugged keeps Unplug and Stop from running
 * twice, and m_pid stays positive while a child may still run, so the destructor can SIGKILL and
 * reap it. The descriptor helpers read /proc/self/fd of the test process itself.
 */
#include "VirtualUsbDevice.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pinvale::e2e {
namespace {

// vhci_hcd instance 0 in sysfs: its status and detach files and the device tree of its root hubs
// all live under here.
constexpr char VHCI_DIR[] = "/sys/devices/platform/vhci_hcd.0";
// Enumeration through vhci takes about 0.45 s under emulation.
constexpr auto PLUG_TIMEOUT = std::chrono::seconds(10);
// After a detach the device program ends within milliseconds; a transfer in
// flight may hold the kernel for its 5 s control time-out.
constexpr auto UNPLUG_TIMEOUT = std::chrono::seconds(10);
// Every wait in this file polls at this period, so a deadline can be overshot by about one period.
constexpr auto POLL_PERIOD = std::chrono::milliseconds(10);

// Expands a shell pattern into matching paths, sorted because GLOB_NOSORT is not given. No match
// or an error gives an empty list; globfree runs in both cases because matches starts zeroed.
std::vector<std::string> Glob(const std::string& pattern)
{
    glob_t matches{};
    std::vector<std::string> paths;
    if (glob(pattern.c_str(), 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) paths.emplace_back(matches.gl_pathv[i]);
    }
    globfree(&matches);
    return paths;
}

} // namespace

// Splits each line at its first '=', so a value may itself contain '='. Lines without '=' are
// skipped, a later duplicate key overwrites an earlier one, and a missing file gives an empty map.
// Example: "mode=0x40" becomes {"mode": "0x40"}.
std::map<std::string, std::string> ReadState(const std::string& path)
{
    std::map<std::string, std::string> state;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) state[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return state;
}

// The four numeric and speed options are always passed. String options are added only when
// non-empty, so the program's own defaults apply otherwise. Example: DeviceOptions{} gives --id 0
// --version 1 --speed low --external-levels 0.
std::vector<std::string> DeviceArguments(const DeviceOptions& options)
{
    std::vector<std::string> args{"--id", std::to_string(options.id), "--version",
                                  std::to_string(options.version), "--speed",
                                  options.fullSpeed ? "full" : "low",
                                  "--external-levels", std::to_string(options.externalLevels)};
    auto add = [&](const char* name, const std::string& value) {
        if (!value.empty()) {
            args.emplace_back(name);
            args.push_back(value);
        }
    };
    add("--manufacturer", options.manufacturer);
    add("--product", options.product);
    add("--vendor", options.vendorId);
    add("--product-id", options.productId);
    add("--analog", options.analog);
    add("--chip-fuses", options.chipFuses);
    if (options.chip) args.emplace_back("--chip");
    return args;
}

// vhci lists each port as "hs  0000 004 ...": 004 (VDEV_ST_NULL) is free.
bool VhciPortFree(int port)
{
    std::ifstream status(std::string(VHCI_DIR) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string hub;
        int number = -1;
        std::string state;
        // The header line and any line that does not parse as hub, number and state are skipped. A
        // port that is never listed counts as not free.
        if (fields >> hub >> number >> state && hub == "hs" && number == port) return state == "004";
    }
    return false;
}

bool VhciPortIdle(int port)
{
    return VhciPortFree(port) && HidrawNodeOnPort(port).empty();
}

// readlink does not null-terminate, so its returned length bounds the string. If readlink fails,
// the path is empty and the result falls back to "./pinvale-usbip".
std::string DeviceProgramPath()
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "";
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/pinvale-usbip";
}

namespace {

// What each descriptor of this process points to, by descriptor number.
std::vector<std::pair<std::string, std::string>> OpenDescriptorTargets()
{
    std::vector<std::pair<std::string, std::string>> targets;
    // The directory's own descriptor is left out, so the list holds only descriptors that were
    // open before this call. A link that cannot be read shows as "?".
    if (DIR* directory = opendir("/proc/self/fd")) {
        const int own = dirfd(directory);
        while (const dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            char target[512];
            const ssize_t length = readlinkat(own, entry->d_name, target, sizeof target - 1);
            const std::string text = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
            targets.emplace_back(entry->d_name, text);
        }
        closedir(directory);
    }
    return targets;
}

} // namespace

int OpenDescriptorCount()
{
    return static_cast<int>(OpenDescriptorTargets().size());
}

int OpenHidrawNodeCount()
{
    const auto targets = OpenDescriptorTargets();
    return static_cast<int>(std::count_if(targets.begin(), targets.end(), [](const auto& target) {
        // rfind with position 0 only matches at the start, which makes this a prefix test.
        return target.second.rfind("/dev/hidraw", 0) == 0;
    }));
}

std::string DescribeOpenDescriptors()
{
    std::string text;
    for (const auto& [number, target] : OpenDescriptorTargets()) text += number + "->" + target + " ";
    return text;
}

// Writes the port as decimal text to vhci's detach file. Returns true only if the whole text was
// written. It does not wait for the device to go.
bool VirtualUsbDevice::Detach(int port)
{
    const int fd = open((std::string(VHCI_DIR) + "/detach").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string text = std::to_string(port);
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

VirtualUsbDevice::VirtualUsbDevice(DeviceOptions options)
    : m_options(std::move(options)), m_stateFile("/tmp/pinvale-usbip-" + std::to_string(m_options.port) + ".state")
{
    // Removes any state file from an earlier run on this port, so a stale state cannot be read
    // back if this program never writes one.
    unlink(m_stateFile.c_str());
    // A port just detached stays busy until usbcore has let go of the device.
    const auto freeDeadline = std::chrono::steady_clock::now() + UNPLUG_TIMEOUT;
    while (!VhciPortIdle(m_options.port) && std::chrono::steady_clock::now() < freeDeadline)
        std::this_thread::sleep_for(POLL_PERIOD);
    std::vector<std::string> args{DeviceProgramPath(), "--port", std::to_string(m_options.port), "--state",
                                  m_stateFile};
    const std::vector<std::string> settings = DeviceArguments(m_options);
    args.insert(args.end(), settings.begin(), settings.end());
    if (m_options.faults) {
        m_controlFifo = "/tmp/pinvale-usbip-" + std::to_string(m_options.port) + ".control";
        unlink(m_controlFifo.c_str());
        // If the FIFO cannot be made, nothing is forked: m_plugged stays false and Ready() stays
        // false.
        if (mkfifo(m_controlFifo.c_str(), 0600) != 0) return;
        args.insert(args.end(), {"--control", m_controlFifo});
    }
    // The pointers point into the strings of args, which outlive execv. execv needs the trailing
    // null.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the parent's atexit handlers and stream
        // flushes that the forked child copied.
        _exit(127);
    }
    if (m_pid < 0) return;
    // Set before the node appears, so even after a plug timeout the destructor still detaches the
    // running program.
    m_plugged = true;
    const auto deadline = std::chrono::steady_clock::now() + PLUG_TIMEOUT;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string node = HidrawNodeOnPort(m_options.port);
        struct stat info {};
        // Checks that the /dev node itself exists, not only its sysfs entry.
        if (!node.empty() && stat(node.c_str(), &info) == 0) {
            m_hidrawNode = node;
            return;
        }
        // Reaping here also clears m_pid, so the destructor never signals a pid that has already
        // been collected. If the deadline passes instead, the child keeps running with no node,
        // Ready() stays false and m_plugged stays true.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {  // the program gave up
            m_pid = -1;
            m_plugged = false;
            return;
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
}

std::string HidrawNodeOnPort(int port)
{
    // Root hub port N+1 of vhci_hcd.0's USB 1.1/2.0 bus, interface 0.
    const std::string pattern = std::string(VHCI_DIR) + "/usb*/*-" + std::to_string(port + 1) +
                                "/*:1.0/*/hidraw/hidraw*";
    // Vhci port 0 matches "*-1". The first sorted match's basename goes under /dev, so
    // .../hidraw/hidraw3 becomes /dev/hidraw3.
    const std::vector<std::string> found = Glob(pattern);
    if (found.empty()) return {};
    return "/dev/" + found.front().substr(found.front().rfind('/') + 1);
}

bool VirtualUsbDevice::Inject(const std::string& line) const
{
    // The device program holds the FIFO open for reading, so this open does
    // not wait; it reads the line before it answers its next request.
    const int fd = open(m_controlFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With no reader on the FIFO, a non-blocking write-only open fails, so a program that has
    // ended gives false here.
    if (fd < 0) return false;
    // The newline ends the line, and the program reads one fault per line.
    const std::string text = line + "\n";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

std::map<std::string, std::string> VirtualUsbDevice::Unplug()
{
    // Cleared first, so a second call or the destructor returns empty without detaching again.
    if (!m_plugged) return {};
    m_plugged = false;
    Detach(m_options.port);
    return WaitForEnd();
}

std::map<std::string, std::string> VirtualUsbDevice::Stop()
{
    if (!m_plugged) return {};
    m_plugged = false;
    kill(m_pid, SIGTERM);
    return WaitForEnd();
}

// The state file is read only after the child has been reaped, so it holds the program's last
// words. On timeout the result is empty and m_pid is kept, so the destructor kills the child.
std::map<std::string, std::string> VirtualUsbDevice::WaitForEnd()
{
    const auto deadline = std::chrono::steady_clock::now() + UNPLUG_TIMEOUT;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return ReadState(m_stateFile);
        }
        std::this_thread::sleep_for(POLL_PERIOD);
    }
    return {};
}

// Unplugs if still plugged, SIGKILLs and reaps any child still alive after that timeout, and
// removes the FIFO. The state file is left in place.
VirtualUsbDevice::~VirtualUsbDevice()
{
    if (m_plugged) Unplug();
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (!m_controlFifo.empty()) unlink(m_controlFifo.c_str());
}

} // namespace pinvale::e2e
