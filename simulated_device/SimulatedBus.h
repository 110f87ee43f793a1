// Control API of the simulated HID bus that the simulated build of the library
// talks to: attach Pinvale devices (and others), inject faults, count the open
// handles, and, when a test asks for it, keep a record of the latest HID calls
// and transfers.
//
// Threads: one mutex of the bus guards everything it holds, the device table,
// the open handles, the record and each device's state (firmware, faults,
// plug, exchange lock). Every backend operation holds it from start to end,
// so no operation sees another one halfway, and the library's handles
// may be used from several threads as on a real system. The control API's
// own functions lock it too. What a reference hands out (a device's
// Firmware() and Fault(), Transfers(), Calls()) is not guarded once the
// function has returned: a thread that changes or reads a device while other
// threads use the bus does so inside WithDevice, and reads the record with
// TransfersOf and CountCalls.
#pragma once

#include "PinvaleFirmware.h"
#include "SimulatedAttiny45.h"
#include "SimulatorExport.h"
#include "pinvale_identity.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
// Why an open gave no handle.
enum class OpenFailure { NotFound, Access, Busy };
// How a call on an open handle ended: Refused by the device (a fault, a
// refused transfer, an exchange lock held elsewhere) or by a handle that is
// not open; Gone when the device was unplugged or the bus reset under it.
enum class CallOutcome { Done, Refused, Gone };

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
    // The next this many gets are refused before they reach the firmware (a
    // stall), then the device answers again.
    int getsRefused = 0;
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

// A device's state belongs to its bus's mutex (see the top of this file).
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
    std::thread::id m_lockHolderThread;  // the thread that last took or used it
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
    void SetEnumerationFailure(std::optional<std::string> reason);
    std::optional<std::string> EnumerationFailure() const;
    // Adds a device at the end of the enumeration order. `prepare`, when
    // given, sets the device up (its firmware, a wired chip) before any other
    // thread can see it.
    SimulatedDevice& Attach(DeviceConfig config = {}, const std::function<void(SimulatedDevice&)>& prepare = {});
    std::size_t DeviceCount() const;
    // The device stays until the next Reset.
    SimulatedDevice& Device(std::size_t index);
    // Runs `change` on a device under the bus's mutex, so that another
    // thread's operation sees the device before or after it, never halfway;
    // then wakes the handles that wait for an exchange lock, which the change
    // may have freed. False, without running it, when there is no such device.
    // `change` must not call the bus.
    bool WithDevice(std::size_t index, const std::function<void(SimulatedDevice&)>& change);

    // The record of calls and transfers is for tests: a bus records nothing
    // until one starts it, so a program on the simulated library runs for as
    // long as it likes in the same memory. A started record keeps the latest
    // `limit` calls and the latest `limit` transfers (each with its bytes);
    // older entries make way. A limit of 0 records nothing.
    static constexpr std::size_t DEFAULT_RECORD_LIMIT = 1u << 16;
    void StartRecording(std::size_t limit = DEFAULT_RECORD_LIMIT);
    // Stops recording and forgets the record.
    void StopRecording();
    bool Recording() const;

    // The record itself, for a test's one thread (see the top of this file).
    const std::deque<Transfer>& Transfers() const { return m_transfers; }
    std::vector<Transfer> TransfersOf(std::size_t device) const;
    const std::deque<HidCall>& Calls() const { return m_calls; }
    std::size_t CountCalls(HidOperation operation, std::optional<std::size_t> device = std::nullopt) const;
    void ClearLogs();

    std::size_t OpenHandleCount() const;
    // Closes of handles that were not open, and calls on such handles.
    std::size_t InvalidHandleUses() const;

    // Backend side, used by the simulated HID platform.
    //
    // Runs `populate` the first time it is called, unless Reset or Attach
    // has settled the bus before: the backend populates an untouched bus
    // from the environment before its first enumeration or open
    // (AttachEnvironmentDevices). Safe to call from several threads at once:
    // one of them populates, the others wait for it.
    void PopulateOnce(const std::function<void(SimulatedBus&)>& populate);
    struct Entry {
        std::string path;
        std::uint16_t vendorId;
        std::uint16_t productId;
        bool idsKnown;
    };
    // The plugged devices, or the enumeration failure (and no entries).
    struct Listing {
        std::vector<Entry> entries;
        std::optional<std::string> failure;
    };
    Listing Enumerate();
    // The attached device at this path, plugged or not; nullptr when none is.
    SimulatedDevice* Find(const std::string& path);
    // nullptr when the path cannot be opened; `why`, when given, then says why.
    void* Open(const std::string& path, OpenFailure* why = nullptr);
    void Close(void* handle);
    // The plugged device an open handle reaches, logging the call; nullptr
    // for none. The pointer is for a test's one thread; the backend uses
    // UseDevice.
    SimulatedDevice* DeviceOf(void* handle, HidOperation operation);
    // Runs `use` on the plugged device an open handle reaches, under the
    // bus's mutex, and logs the call. `use` returns false when the device
    // refuses; it must not call the bus.
    CallOutcome UseDevice(void* handle, HidOperation operation, const std::function<bool(SimulatedDevice&)>& use);
    // Whether the handle is open on a device that has since gone (unplugged,
    // or the bus reset under it). Logs nothing.
    bool DeviceGone(void* handle) const;
    CallOutcome SetFeature(void* handle, const std::uint8_t* report, std::size_t length);
    CallOutcome GetFeature(void* handle, std::uint8_t* report, std::size_t length);
    // The exchange lock. While another handle has it, waits up to `wait` for
    // that handle to let go, then is Refused. It is Refused at once when no
    // wait could end: the holder took it in the calling thread (which cannot
    // let go while it waits here), or a holder outside the program has it
    // (HoldExchangeLock, which a test lets go of in its own time); the real
    // platform would wait there and fail the same way. Waits without holding
    // the bus's mutex. Logs nothing: the lock is no HID call.
    CallOutcome LockExchange(void* handle, std::chrono::milliseconds wait);
    void UnlockExchange(void* handle);

private:
    SimulatedBus() = default;

    // The private functions below expect the caller to hold m_mutex.
    // The device an open handle reaches, without logging; nullptr for none.
    SimulatedDevice* DeviceOfQuietly(void* handle) const;
    SimulatedDevice* PluggedDeviceOf(void* handle, HidOperation operation);
    bool Gone(void* handle) const;
    CallOutcome FailedCall(void* handle) const;
    // The open handle's device index: GONE once the bus was reset under it;
    // nullptr for a value that is not an open handle.
    const std::size_t* OpenDeviceIndex(void* handle) const;
    // One look at the exchange lock: whether the handle has it now; Refused
    // when waiting is no use (see LockExchange); nullopt when it may come free.
    std::optional<CallOutcome> TryLockExchange(void* handle);
    void LetGoOfExchangeLock(void* handle);
    SimulatedDevice* TransferTarget(void* handle, TransferKind kind, const std::uint8_t* report,
                                    std::size_t length);
    void Note(HidOperation operation, std::optional<std::size_t> device);
    void Record(std::size_t device, TransferKind kind, const std::uint8_t* report, std::size_t length, bool ok);
    void Trace(TransferKind kind, const std::uint8_t* report, std::size_t length) const;
    void ClearLogsLocked();

    static constexpr std::size_t GONE = static_cast<std::size_t>(-1);

    // The one mutex of the bus (see the top of this file). No function sleeps
    // or waits while it holds it.
    mutable std::mutex m_mutex;
    // Rung whenever an exchange lock may have come free: let go of, its
    // holder closed, a device changed or the bus reset.
    std::condition_variable m_exchangeLockFreed;
    std::once_flag m_populateOnce;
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
