// Virtual Pinvales on the other end of a TCP connection, as on a board of a
// test farm: pinvale-usbip's server exports them on the VM's loopback as
// usbipd would, and Debian's usbip lists and attaches them to vhci_hcd.
#pragma once

#include "PluggedDevice.h"
#include "VirtualUsbDevice.h"

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pinvale::e2e {

// Debian's USB/IP client, at its own path in the VM image.
inline constexpr char USBIP_PROGRAM[] = "/usr/sbin/usbip";
// usbipd's port, where usbip looks without --tcp-port.
inline constexpr std::uint16_t USBIP_TCP_PORT = 3240;

struct ProgramResult {
    int status = -1;     // exit status; -1 when it did not end normally in time
    std::string output;  // standard output and error together
};

// Runs a program to its end (at most 20 s) and gathers what it prints.
ProgramResult RunProgram(const std::vector<std::string>& args);

// "usbip --tcp-port P ARGS...".
ProgramResult RunUsbip(std::uint16_t tcpPort, const std::vector<std::string>& args);

using DeviceStates = std::map<std::string, std::map<std::string, std::string>>;

// pinvale-usbip --listen on 127.0.0.1: one device per ID, with the bus IDs
// 1-1, 1-2, ... in order, each with the other settings of `settings`.
class UsbipServerProcess {
public:
    UsbipServerProcess(std::uint16_t tcpPort, const std::vector<int>& ids, const DeviceOptions& settings = {});
    ~UsbipServerProcess();
    UsbipServerProcess(const UsbipServerProcess&) = delete;
    UsbipServerProcess& operator=(const UsbipServerProcess&) = delete;

    // True once the server accepts connections.
    bool Listening() const { return m_listening; }
    std::uint16_t TcpPort() const { return m_tcpPort; }

    // Ends the server as a user would (SIGTERM): it cuts the imports still
    // running and prints each device's state, returned here by bus ID; empty
    // when it did not end in time.
    DeviceStates Stop();
    // The exit status after Stop (0: every import ended cleanly).
    int ExitStatus() const { return m_exitStatus; }
    // Kills it (SIGKILL): the link to every client drops without a word.
    bool Kill();

private:
    pid_t m_pid = -1;
    std::uint16_t m_tcpPort;
    std::string m_stateFile;
    bool m_listening = false;
    int m_exitStatus = -1;
};

// usbip attach of a bus ID of the server on tcpPort of the loopback. The
// vhci_hcd port it took, or -1 (then `output` tells why).
int UsbipAttach(std::uint16_t tcpPort, const std::string& busid, std::string* output = nullptr);
// usbip detach of a vhci_hcd port.
bool UsbipDetach(int port);
// Waits (up to 10 s) for the hidraw node of the device on a vhci_hcd port.
std::string WaitForHidrawNode(int port);

// One device exported by a server of its own and attached with usbip.
class RemoteUsbDevice : public PluggedDevice {
public:
    // The server listens on port 3240 + options.port.
    explicit RemoteUsbDevice(const DeviceOptions& options);
    ~RemoteUsbDevice() override;

    bool Ready() const override { return !m_hidrawNode.empty(); }
    const std::string& HidrawNode() const override { return m_hidrawNode; }
    int Port() const override { return m_port; }
    // usbip detach, then the server's stop; the device's state.
    std::map<std::string, std::string> Unplug() override;

    // Only the usbip detach, without waiting for anything.
    bool Detach() { return UsbipDetach(m_port); }
    // What usbip attach printed, for failure messages.
    const std::string& AttachOutput() const { return m_attachOutput; }
    UsbipServerProcess& Server() { return m_server; }

private:
    UsbipServerProcess m_server;
    int m_port = -1;
    std::string m_hidrawNode;
    std::string m_attachOutput;
};

} // namespace pinvale::e2e
