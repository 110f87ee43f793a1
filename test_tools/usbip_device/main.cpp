// pinvale-usbip: a virtual Pinvale device on the USB/IP virtual host
// controller (vhci_hcd). The kernel enumerates it like a real USB device, so
// usbcore, usbhid and hidraw see exactly what a plugged-in gadget shows them.
//
// It hands one end of a socketpair to vhci_hcd's sysfs "attach" file, answers
// the USB/IP commands on the other end until the port is detached (or
// SIGTERM/SIGINT asks it to detach itself), then prints its state.
//
// With --listen it is a server on a TCP port instead, like usbipd: Debian's
// usbip lists its devices and attaches them, on this machine or another.
// SIGTERM/SIGINT then cut the running imports (a dropped link to the client)
// and end it, printing the state of each device.
#include "DeviceState.h"
#include "NumberText.h"
#include "UniqueFd.h"
#include "UsbipConnection.h"
#include "UsbipServer.h"
#include "VirtualPinvale.h"

#include "PinvaleBuildConfig.h"
#include "PinvaleFirmware.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;
void OnStopSignal(int) { g_stopRequested = 1; }

constexpr const char* USAGE_TAIL =
    "  --serial TEXT         serial number string (default: none)\n"
    "  --external-levels N   levels on input lines that nothing drives (default 0)\n"
    "  --analog A0,A2,A3     analog values (default 0,0,0)\n"
    "  --chip                wire a simulated ATtiny45 to the lines\n"
    "  --chip-fuses LOW,HIGH the chip's fuses at start (default 0x00,0x5F)\n"
    "  --state FILE          write the final state to FILE instead of stdout\n"
    "  --control FIFO        read faults to inject from FIFO, one per line (with --port;\n"
    "                        FaultPlan.h lists them)\n"
    "  --vhci DIR            vhci_hcd sysfs folder (default /sys/devices/platform/vhci_hcd.0)\n"
    "N is decimal, or hexadecimal after 0x (no octal); HEX is hexadecimal digits.\n";

// The usage text; the device's identity comes from the defaults of DeviceIdentity.
std::string Usage()
{
    const pinvale::usbip::DeviceIdentity identity;
    char ids[128];
    std::snprintf(ids, sizeof ids,
                  "  --vendor HEX          USB vendor ID (default %04x)\n"
                  "  --product-id HEX      USB product ID (default %04x)\n",
                  identity.vendorId, identity.productId);
    return "usage: pinvale-usbip --port N [options]\n"
           "       pinvale-usbip --listen [ADDRESS:]PORT [options]\n"
           "  --port N              vhci_hcd port to attach to (0-14: USB 1.1 ports of vhci_hcd.0)\n"
           "  --listen [ADDRESS:]PORT  export the devices over TCP for 'usbip list -r' and\n"
           "                        'usbip attach' (ADDRESS: IPv4, default 127.0.0.1; usbipd's port is 3240)\n"
           "  --id N[,N...]         the device ID byte (default 0); with --listen one device per\n"
           "                        ID, with the bus IDs 1-1, 1-2, ... in this order\n"
           "  --version N           the firmware version byte (default 1)\n"
           "  --speed low|full      bus speed (default low, like the real gadget)\n" +
           std::string(ids) +
           "  --manufacturer TEXT   manufacturer string (default the library's)\n"
           "  --product TEXT        product string (default " + identity.product + ")\n" + USAGE_TAIL;
}


[[noreturn]] void Fail(const std::string& message)
{
    std::fprintf(stderr, "pinvale-usbip: %s\n", message.c_str());
    std::exit(2);
}

long Require(std::optional<long> value, const std::string& text)
{
    if (!value) Fail("bad number '" + text + "'");
    return *value;
}

// Decimal or 0x hexadecimal, from 0 to max.
long ParseNumber(const std::string& text, long max)
{
    return Require(pinvale::usbip::ParseDecimalOrHex(text, max), text);
}

long ParseHex(const std::string& text, long max)
{
    return Require(pinvale::usbip::ParseDigits(text, 16, max), text);
}

struct Options {
    int port = -1;
    std::string listenAddress;
    long listenPort = -1;
    pinvale::usbip::DeviceIdentity identity;
    std::vector<std::uint8_t> ids{0};
    std::uint8_t version = 1;
    std::uint8_t externalLevels = 0;
    long analog[3] = {0, 0, 0};
    bool chip = false;
    long chipFuses[2] = {0x00, 0x5F};
    std::string stateFile;
    std::string controlFifo;
    std::string vhci = "/sys/devices/platform/vhci_hcd.0";
};

void ParsePair(const std::string& text, long* values, std::size_t count, long max)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t comma = text.find(',', start);
        const bool last = i + 1 == count;
        if (last != (comma == std::string::npos)) Fail("bad list '" + text + "'");
        values[i] = ParseNumber(text.substr(start, last ? std::string::npos : comma - start), max);
        start = comma + 1;
    }
}

void ParseListen(const std::string& text, Options& options)
{
    const std::size_t colon = text.rfind(':');
    options.listenAddress = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    options.listenPort = Require(pinvale::usbip::ParseDigits(port, 10, 65535), port);
}

std::vector<std::uint8_t> ParseIds(const std::string& text)
{
    std::vector<std::uint8_t> ids;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        ids.push_back(static_cast<std::uint8_t>(ParseNumber(text.substr(start, comma - start), 255)));
        if (comma == std::string::npos) return ids;
        start = comma + 1;
    }
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    options.identity.manufacturer = PINVALE_MANUFACTURER;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--chip") { options.chip = true; continue; }
        if (name == "--help") { std::fputs(Usage().c_str(), stdout); std::exit(0); }
        if (i + 1 >= argc) Fail("missing value for " + name + "\n" + Usage());
        const std::string value = argv[++i];
        if (name == "--port") options.port = static_cast<int>(Require(pinvale::usbip::ParseDigits(value, 10, 14), value));
        else if (name == "--listen") ParseListen(value, options);
        else if (name == "--id") options.ids = ParseIds(value);
        else if (name == "--version") options.version = static_cast<std::uint8_t>(ParseNumber(value, 255));
        else if (name == "--speed") {
            if (value != "low" && value != "full") Fail("speed must be low or full");
            options.identity.lowSpeed = value == "low";
        }
        else if (name == "--vendor") options.identity.vendorId = static_cast<std::uint16_t>(ParseHex(value, 0xFFFF));
        else if (name == "--product-id") options.identity.productId = static_cast<std::uint16_t>(ParseHex(value, 0xFFFF));
        else if (name == "--manufacturer") options.identity.manufacturer = value;
        else if (name == "--product") options.identity.product = value;
        else if (name == "--serial") options.identity.serial = value;
        else if (name == "--external-levels") options.externalLevels = static_cast<std::uint8_t>(ParseNumber(value, 15));
        else if (name == "--analog") ParsePair(value, options.analog, 3, 0xFFFF);
        else if (name == "--chip-fuses") ParsePair(value, options.chipFuses, 2, 0xFF);
        else if (name == "--state") options.stateFile = value;
        else if (name == "--control") options.controlFifo = value;
        else if (name == "--vhci") options.vhci = value;
        else Fail("unknown option " + name + "\n" + Usage());
    }
    if ((options.port < 0) == (options.listenPort < 0)) Fail("give either --port or --listen\n" + Usage());
    if (options.port >= 0 && options.ids.size() != 1) Fail("--port plugs one device: give one --id");
    if (options.port < 0 && !options.controlFifo.empty()) Fail("--control needs --port");
    return options;
}

bool WriteSysfs(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Blocks SIGTERM and SIGINT for the whole run, so that neither can be lost
// between two checks, and routes them to the stop flag. Returns the mask to
// wait under: the one from before, which lets them in.
sigset_t InstallStopHandlers()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return waitMask;
}

// The device's firmware, and the chip on its lines when one is wired, as the
// options ask.
void SetUpFirmware(const Options& options, std::uint8_t id, pinvale::sim::PinvaleFirmware& firmware,
                   pinvale::usbip::WiredChip& chip)
{
    firmware.SetId(id);
    firmware.SetVersion(options.version);
    firmware.SetExternalLevels(options.externalLevels);
    for (int channel = 0; channel < 3; ++channel)
        firmware.SetAnalog(channel, static_cast<std::uint16_t>(options.analog[channel]));
    if (options.chip) {
        chip.Attach(firmware, static_cast<std::uint8_t>(options.chipFuses[0]),
                    static_cast<std::uint8_t>(options.chipFuses[1]));
    }
}

void PrintState(const Options& options, const std::string& state)
{
    if (options.stateFile.empty()) {
        std::fputs(state.c_str(), stdout);
    } else if (!pinvale::usbip::WriteFileAtomically(options.stateFile, state)) {
        Fail("cannot write " + options.stateFile);
    }
}

// The server mode: exports one device per ID until SIGTERM/SIGINT.
int Serve(const Options& options)
{
    std::vector<std::unique_ptr<pinvale::usbip::ExportedDevice>> devices;
    for (const std::uint8_t id : options.ids) {
        devices.push_back(std::make_unique<pinvale::usbip::ExportedDevice>(options.identity));
        SetUpFirmware(options, id, devices.back()->firmware, devices.back()->chip);
    }
    pinvale::usbip::UsbipServer server(std::move(devices));
    // Before any import thread starts: each inherits the blocked stop signals.
    const sigset_t waitMask = InstallStopHandlers();
    const std::string error = server.Listen(options.listenAddress, static_cast<std::uint16_t>(options.listenPort));
    if (!error.empty()) Fail("cannot listen: " + error);
    std::fprintf(stderr, "pinvale-usbip: exporting %zu device%s on %s:%u\n", options.ids.size(),
                 options.ids.size() == 1 ? "" : "s", options.listenAddress.c_str(), server.Port());
    const bool ran = server.Run(g_stopRequested, waitMask);
    server.EndImports();
    PrintState(options, server.DescribeStates());
    return ran && server.Clean() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    if (options.listenPort >= 0) return Serve(options);
    pinvale::sim::PinvaleFirmware firmware;
    pinvale::usbip::WiredChip chip;
    SetUpFirmware(options, options.ids.front(), firmware, chip);

    pinvale::usbip::VirtualPinvale device(options.identity, firmware);
    const sigset_t waitMask = InstallStopHandlers();

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) Fail("socketpair failed");
    pinvale::usbip::UniqueFd ours(pair[0]);
    pinvale::usbip::UniqueFd kernels(pair[1]);
    // USB/IP speed codes are the kernel's: 1 low, 2 full. The device ID is
    // only echoed back by vhci; bus 1, device number port + 2.
    const unsigned devid = (1u << 16) | static_cast<unsigned>(options.port + 2);
    const std::string attach = std::to_string(options.port) + " " + std::to_string(kernels.Get()) + " " +
                               std::to_string(devid) + " " +
                               std::to_string(options.identity.lowSpeed ? pinvale::usbip::SPEED_LOW
                                                                        : pinvale::usbip::SPEED_FULL);
    if (!WriteSysfs(options.vhci + "/attach", attach))
        Fail("attach to " + options.vhci + " port " + std::to_string(options.port) + " failed: " +
             std::strerror(errno));
    kernels.Reset();  // vhci holds its own reference to the socket

    pinvale::usbip::UsbipConnection connection(ours.Get(), device, g_stopRequested, waitMask);
    pinvale::usbip::UniqueFd control;
    if (!options.controlFifo.empty()) {
        // Non-blocking: the open needs no writer, and a read finds what a test wrote.
        control = pinvale::usbip::UniqueFd(open(options.controlFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (control.Get() < 0) Fail("cannot open " + options.controlFifo + ": " + std::strerror(errno));
        const std::string detach = options.vhci + "/detach";
        const std::string port = std::to_string(options.port);
        connection.UseFaults(control.Get(), [detach, port] { WriteSysfs(detach, port); });
    }
    pinvale::usbip::UsbipConnection::End end = connection.Serve();
    if (end == pinvale::usbip::UsbipConnection::End::StopRequested) {
        // Detach; vhci then closes the connection, after unlinking what it holds.
        if (WriteSysfs(options.vhci + "/detach", std::to_string(options.port)))
            end = connection.Serve();
        else
            end = pinvale::usbip::UsbipConnection::End::ProtocolError;
    }
    const bool clean = end == pinvale::usbip::UsbipConnection::End::HostClosed;

    PrintState(options, pinvale::usbip::DescribeState(firmware, chip, device, clean));
    return clean ? 0 : 1;
}
