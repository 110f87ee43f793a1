// A virtual USB device plugged into the VM's vhci_hcd for the length of a test:
// runs pinvale-usbip on one port, waits until the kernel has bound usbhid to it
// and made its hidraw node, and unplugs it again (detach), reading back the
// state that the device program printed.
#pragma once

#include "PluggedDevice.h"

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pinvale::e2e {

struct DeviceOptions {
    int port = 0;
    int id = 0;
    int version = 1;
    bool fullSpeed = false;
    std::string manufacturer{};  // empty: the library's
    std::string product{};     // empty: "Pinvale"
    std::string vendorId{};    // hex; empty: 16c0
    std::string productId{};   // hex; empty: 05df
    int externalLevels = 0;
    std::string analog{};      // "A0,A2,A3"
    bool chip = false;
    std::string chipFuses{};   // "LOW,HIGH"
    bool faults = false;       // the device takes faults over a control FIFO (Inject)
};

class VirtualUsbDevice : public PluggedDevice {
public:
    explicit VirtualUsbDevice(DeviceOptions options);
    ~VirtualUsbDevice() override;
    VirtualUsbDevice(const VirtualUsbDevice&) = delete;
    VirtualUsbDevice& operator=(const VirtualUsbDevice&) = delete;

    // True once /dev/hidrawN of the device exists.
    bool Ready() const override { return !m_hidrawNode.empty(); }
    const std::string& HidrawNode() const override { return m_hidrawNode; }
    int Port() const override { return m_options.port; }

    // Detaches the port, as pulling the cable would; the device program then
    // ends and prints its state (key=value lines), returned here. Empty when
    // the program did not end in time.
    std::map<std::string, std::string> Unplug() override;
    // Asks the device program to detach itself (SIGTERM), as a user stopping
    // it by hand does; its state as with Unplug.
    std::map<std::string, std::string> Stop();
    // Only the detach, without waiting for anything.
    static bool Detach(int port);
    // Arms a fault in a device plugged with `faults` (one line of the
    // device program's fault plan, such as "stall get 2"); false when the
    // line could not be handed over.
    bool Inject(const std::string& line) const;

private:
    std::map<std::string, std::string> WaitForEnd();

    DeviceOptions m_options;
    pid_t m_pid = -1;
    std::string m_stateFile;
    std::string m_controlFifo;
    std::string m_hidrawNode;
    bool m_plugged = false;
};

// Descriptors open in this process now.
int OpenDescriptorCount();
// Of those, the ones open on a hidraw node.
int OpenHidrawNodeCount();
// "fd->target" for each of them, for failure messages.
std::string DescribeOpenDescriptors();

// Path of the device program: next to the running executable.
std::string DeviceProgramPath();

// The device program's options for the device itself: all but where it
// plugs in (--port, --listen) and --state.
std::vector<std::string> DeviceArguments(const DeviceOptions& options);
// key=value lines of a state file.
std::map<std::string, std::string> ReadState(const std::string& path);
// /dev/hidrawN of the HID device on a USB 1.1 port of vhci_hcd.0; empty while
// there is none.
std::string HidrawNodeOnPort(int port);
// Whether vhci_hcd.0 lists the port as free.
bool VhciPortFree(int port);
// Free, and the hidraw node of the device that was on it is gone too: vhci
// frees a port before usbcore has removed the device behind it, and a node
// found then would be the old device's.
bool VhciPortIdle(int port);

} // namespace pinvale::e2e
