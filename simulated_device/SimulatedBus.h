// Control API of the simulated HID bus that the simulated build of the library
// talks to: attach Pinvale devices (and others), inject faults, count the open
// handles, and, when a test asks for it, keep a record of the latest HID calls
// and transfers.
#pragma once

#include "PinvaleFirmware.h"
#include "SimulatedAttiny45.h"
#include "SimulatorExport.h"
#include "pinvale_identity.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pinvale::sim {

struct PINVALE_SIM_API DeviceConfig {
    std::uint16_t vendorId = PINVALE_VENDOR_ID;
    std::uint16_t productId = PINVALE_PRODUCT_ID;
    // nullopt: the device has no such string (reading it fails).
    std::optional<std::string> manufacturer;  // defaults to the library's manufacturer
    std::optional<std::string> product = std::string(PINVALE_PRODUCT);
    std::uint16_t reportLength = 9;           // report ID byte included
    std::uint8_t id = 0;
    std::uint8_t version = 1;
    // Whether enumeration reveals the IDs without opening (like Linux sysfs).
    bool idsKnownWithoutOpening = true;
    // nullopt: the device has no serial number string.
    std::optional<std::string> serial;
    // The USB port chain; empty: the location cannot be told.
    std::string busLocation;

    DeviceConfig();
};

// Each flag makes that operation fail on this device from now on.
enum class OpenRefusal { Access, Busy };

struct Faults {
    bool open = false;
    // What a refused open says.
    OpenRefusal openRefusal = OpenRefusal::Access;
    bool attributes = false;
    bool manufacturer = false;
    bool product = false;
    bool capabilities = false;
    bool set = false;
    bool get = false;
    // The capability query runs out of memory (throws std::bad_alloc).
    bool capabilitiesOutOfMemory = false;
    // A write-ID report is taken but the device keeps its old ID, as one
    // whose EEPROM no longer stores would.
    bool idWritesLost = false;
};

enum class TransferKind { Set, Get };

struct Transfer {
    std::size_t device = 0;
    TransferKind kind = TransferKind::Set;
    std::vector<std::uint8_t> bytes;  // all L bytes; for a get as the reply left them
    bool succeeded = false;
};

enum class HidOperation {
    Enumerate, Open, Close, GetAttributes, GetManufacturer, GetProduct, GetFeatureLength,
    SetFeature, GetFeature, GetSerial, GetBusLocation,
};

struct HidCall {
    HidOperation operation = HidOperation::Enumerate;
    std::optional<std::size_t> device;  // none for enumeration or an unknown handle
};

class PINVALE_SIM_API SimulatedDevice {
public:
    SimulatedDevice(std::size_t index, DeviceConfig config);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    std::size_t Index() const { return m_index; }
    const std::string& Path() const { return m_path; }
    const DeviceConfig& Config() const { return m_config; }
    PinvaleFirmware& Firmware() { return m_firmware; }
    Faults& Fault() { return m_faults; }
    // Gone from the bus: no longer enumerated or opened; every call on a
    // handle that is still open fails.
    void Unplug() { m_plugged = false; }
    bool Plugged() const { return m_plugged; }
    // Wires a simulated ATtiny45 in HVSP mode to the lines (replacing one
    // attached before); the device owns it and detaches it when it goes.
    SimulatedAttiny45& AttachAttiny45(Attiny45Config config = {});
    SimulatedAttiny45* Attiny45() { return m_attiny45.get(); }
    // The device's exchange lock seen from outside the library: hold it as
    // another program would (every exchange through the library then fails
    // as busy) or let it go; and whether anyone holds it now.
    void HoldExchangeLock(bool held) { m_lockedElsewhere = held; }
    bool ExchangeLocked() const { return m_lockedElsewhere || m_lockHolder != nullptr; }

private:
    friend class SimulatedBus;

    std::size_t m_index;
    std::string m_path;
    DeviceConfig m_config;
    PinvaleFirmware m_firmware;
    Faults m_faults;
    bool m_plugged = true;
    std::unique_ptr<SimulatedAttiny45> m_attiny45;
    bool m_lockedElsewhere = false;
    void* m_lockHolder = nullptr;  // the handle that holds the exchange lock
};

class PINVALE_SIM_API SimulatedBus {
public:
    static SimulatedBus& Instance();

    // Removes every device, forgets the record (recording stays as it was)
    // and clears an enumeration failure. Handles still open stay counted, so
    // a leak shows up in OpenHandleCount.
    void Reset();
    // Makes every enumeration fail with this reason (a malformed device
    // configuration, say) until Reset; nullopt lets enumeration work again.
    void SetEnumerationFailure(std::optional<std::string> reason) { m_enumerationFailure = std::move(reason); }
    const std::optional<std::string>& EnumerationFailure() const { return m_enumerationFailure; }
    // Adds a device at the end of the enumeration order.
    SimulatedDevice& Attach(DeviceConfig config = {});
    std::size_t DeviceCount() const { return m_devices.size(); }
    SimulatedDevice& Device(std::size_t index) { return *m_devices.at(index); }

    // The record of calls and transfers is for tests: a bus records nothing
    // until one starts it, so a program on the simulated library runs for as
    // long as it likes in the same memory. A started record keeps the latest
    // `limit` calls and the latest `limit` transfers (each with its bytes);
    // older entries make way. A limit of 0 records nothing.
    static constexpr std::size_t DEFAULT_RECORD_LIMIT = 1u << 16;
    void StartRecording(std::size_t limit = DEFAULT_RECORD_LIMIT);
    // Stops recording and forgets the record.
    void StopRecording();
    bool Recording() const { return m_recordLimit > 0; }

    const std::deque<Transfer>& Transfers() const { return m_transfers; }
    std::vector<Transfer> TransfersOf(std::size_t device) const;
    const std::deque<HidCall>& Calls() const { return m_calls; }
    std::size_t CountCalls(HidOperation operation, std::optional<std::size_t> device = std::nullopt) const;
    void ClearLogs();

    std::size_t OpenHandleCount() const { return m_openHandles.size(); }
    // Closes of handles that were not open, and calls on such handles.
    std::size_t InvalidHandleUses() const { return m_invalidHandleUses; }

    // Backend side, used by the simulated HID platform.
    //
    // A bus that neither Reset nor Attach has touched takes its devices from
    // the environment variable PINVALE_SIM_DEVICES (see DeviceDescription.h):
    // the backend calls this before its first enumeration or open. When the
    // description is malformed, nothing is attached and every enumeration
    // fails with the reason, which names the bad part.
    void AttachDescribedDevicesOnce();
    struct Entry {
        std::string path;
        std::uint16_t vendorId;
        std::uint16_t productId;
        bool idsKnown;
    };
    std::vector<Entry> Enumerate();
    // The attached device at this path, plugged or not; nullptr when none is.
    SimulatedDevice* Find(const std::string& path);
    void* Open(const std::string& path);
    void Close(void* handle);
    SimulatedDevice* DeviceOf(void* handle, HidOperation operation);
    // Whether the handle is open on a device that has since gone (unplugged,
    // or the bus reset under it). Logs nothing.
    bool DeviceGone(void* handle) const;
    bool SetFeature(void* handle, const std::uint8_t* report, std::size_t length);
    bool GetFeature(void* handle, std::uint8_t* report, std::size_t length);
    // The exchange lock: false when another handle or a holder outside the
    // program has it. A one-thread bus has nobody who could let go while a
    // caller waited, so it fails at once where the platform would wait.
    // Logs nothing: the lock is no HID call.
    bool LockExchange(void* handle);
    void UnlockExchange(void* handle);

private:
    // The device an open handle reaches, without logging; nullptr for none.
    SimulatedDevice* DeviceOfQuietly(void* handle) const;
    SimulatedBus() = default;
    // The open handle's device index: GONE once the bus was reset under it;
    // nullptr for a value that is not an open handle.
    const std::size_t* OpenDeviceIndex(void* handle) const;
    SimulatedDevice* TransferTarget(void* handle, TransferKind kind, const std::uint8_t* report,
                                    std::size_t length);
    void Note(HidOperation operation, std::optional<std::size_t> device);
    void Record(std::size_t device, TransferKind kind, const std::uint8_t* report, std::size_t length, bool ok);
    void Trace(TransferKind kind, const std::uint8_t* report, std::size_t length) const;

    static constexpr std::size_t GONE = static_cast<std::size_t>(-1);

    std::vector<std::unique_ptr<SimulatedDevice>> m_devices;
    std::unordered_map<std::string, std::size_t> m_devicesByPath;
    // Only the handles open now, by value: closing one forgets it. Values are
    // never reused, so a handle used after its close is always told apart.
    std::unordered_map<std::uintptr_t, std::size_t> m_openHandles;
    std::uintptr_t m_lastHandle = 0;
    std::size_t m_recordLimit = 0;  // 0: not recording
    std::deque<Transfer> m_transfers;
    std::deque<HidCall> m_calls;
    std::size_t m_invalidHandleUses = 0;
    std::optional<std::string> m_enumerationFailure;
    // Whether the devices are settled: by the control API or the environment.
    bool m_populated = false;
};

} // namespace pinvale::sim
