// Exports virtual Pinvale devices over TCP as usbipd exports real ones: a
// client (Debian's usbip) lists them, imports one, and the connection then
// carries that device's URB traffic until the client detaches it.
#pragma once

#include "DeviceState.h"
#include "UsbipDiscovery.h"
#include "VirtualPinvale.h"

#include "PinvaleFirmware.h"

#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pinvale::usbip {

// One exported device: the firmware model, the chip on its lines (if any) and
// the USB side that answers the host.
struct ExportedDevice {
    explicit ExportedDevice(const DeviceIdentity& identity);

    sim::PinvaleFirmware firmware;
    WiredChip chip;
    VirtualPinvale device;
    bool lowSpeed;
};

class UsbipServer {
public:
    // The devices get the bus IDs 1-1, 1-2, ... in this order.
    explicit UsbipServer(std::vector<std::unique_ptr<ExportedDevice>> devices);
    // Ends the imports still running.
    ~UsbipServer();
    UsbipServer(const UsbipServer&) = delete;
    UsbipServer& operator=(const UsbipServer&) = delete;

    // Binds to an IPv4 address and port (0: any free port) and listens.
    // Empty when it worked, else the reason.
    std::string Listen(const std::string& address, std::uint16_t port);
    // The port bound to.
    std::uint16_t Port() const { return m_port; }

    // Answers requests until a stop is requested (false when accepting
    // failed). Signals as with UsbipConnection: the stop signals are blocked
    // in the caller and `waitMask` lets them in while it waits. Each import
    // is then served on a thread of its own.
    bool Run(const volatile std::sig_atomic_t& stopRequested, const sigset_t& waitMask);

    // Cuts the connection of every running import, as a dropped link would,
    // and waits until each has ended.
    void EndImports();

    // For each device: "busid=...", "imports=N", then DescribeState's lines;
    // "end=error" when an import of it ended with a broken stream.
    std::string DescribeStates() const;
    // No import ended with a broken stream.
    bool Clean() const;

private:
    struct Slot {
        std::unique_ptr<ExportedDevice> exported;
        ExportRecord record;
        mutable std::mutex mutex;  // guards the fields below
        int connection = -1;       // the running import's socket
        bool inUse = false;
        int imports = 0;
        bool failed = false;
        std::thread server;
    };

    void Answer(int connection);
    void AnswerImport(int connection);
    void StartImport(Slot& slot, int connection);
    static void ServeImport(Slot& slot, int connection);
    Slot* Find(const std::string& busid);

    std::vector<std::unique_ptr<Slot>> m_slots;
    int m_listener = -1;
    std::uint16_t m_port = 0;
};

} // namespace pinvale::usbip
