// A virtual Pinvale that the VM's kernel enumerates, whichever way it came in:
// plugged through a socketpair handed to vhci_hcd, or exported over TCP by
// pinvale-usbip's server and attached with Debian's usbip.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace pinvale::e2e {

struct DeviceOptions;

class PluggedDevice {
public:
    virtual ~PluggedDevice() = default;
    // True once /dev/hidrawN of the device exists.
    virtual bool Ready() const = 0;
    virtual const std::string& HidrawNode() const = 0;
    // The vhci_hcd port the device sits on.
    virtual int Port() const = 0;
    // Takes the device away as its user would (a detach) and returns the state
    // that the device program printed (key=value lines); empty when it did not
    // end in time.
    virtual std::map<std::string, std::string> Unplug() = 0;
};

enum class Transport { Socketpair, Tcp };

// "Socketpair" or "Tcp", for test names.
const char* TransportName(Transport transport);

// Plugs a device with these options. Over TCP the server listens on port
// 3240 + options.port of the loopback, and usbip picks the vhci port.
std::unique_ptr<PluggedDevice> PlugDevice(Transport transport, DeviceOptions options);

} // namespace pinvale::e2e
