/*
 * Implements the simulated HID bus as one process-wide object that owns the devices, maps each
 * path to its device's index, and hands out handles that are counters cast to pointers and are
 * only ever looked up, never dereferenced. Every public operation takes m_mutex for its whole run,
 * and the private helpers expect it to be held already. Feature reports pass through
 * TransferTarget to the device's firmware, and each call and transfer goes into a bounded record.
 * A condition variable wakes handles waiting for a device's exchange lock whenever that lock may
 * have come free. Reset marks open handles GONE instead of forgetting them, so their later calls
 * fail and their closes still balance.
 */
#include "SimulatedBus.h"


#include "PinvaleBuildConfig.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace pinvale::sim {

// The default manufacturer comes from the build configuration, so a default device reports the
// same manufacturer string as the library.
DeviceConfig::DeviceConfig() : manufacturer(std::string(PINVALE_MANUFACTURER)) {}

// The path is built from the index, and the index equals the device's position in m_devices, so a
// path lookup leads back to the right slot.
SimulatedDevice::SimulatedDevice(std::size_t index, DeviceConfig config)
    : m_index(index), m_path("sim:" + std::to_string(index)), m_config(std::move(config))
{
    m_firmware.SetId(m_config.id);
    m_firmware.SetVersion(m_config.version);
}

SimulatedDevice::~SimulatedDevice()
{
    // m_attiny45 is declared after m_firmware and so is destroyed first; detaching here keeps the
    // firmware from holding a pointer to a freed chip.
    m_firmware.AttachPeer(nullptr);
}

SimulatedAttiny45& SimulatedDevice::AttachAttiny45(Attiny45Config config)
{
    // The assignment below frees any chip attached earlier, so the firmware lets go of it first.
    m_firmware.AttachPeer(nullptr);
    m_attiny45 = std::make_unique<SimulatedAttiny45>(config);
    m_firmware.AttachPeer(m_attiny45.get());
    return *m_attiny45;
}

SimulatedBus& SimulatedBus::Instance()
{
    // A function-local static is built once, and C++ makes that initialisation thread-safe; the
    // private constructor keeps this the only bus.
    static SimulatedBus bus;
    return bus;
}

void SimulatedBus::Reset()
{
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        // Open handles keep pointing at "no device" so that later calls on
        // them fail and their closes still balance.
        for (auto& handle : m_openHandles) handle.second = GONE;
        m_devices.clear();
        m_devicesByPath.clear();
        ClearLogsLocked();
        m_invalidHandleUses = 0;
        m_enumerationFailure.reset();
        // Marking the bus populated stops a later PopulateOnce from filling an emptied test bus
        // with devices from the environment; m_recordLimit is left as it was.
        m_populated = true;
    }
    m_exchangeLockFreed.notify_all();  // a waiter's device is gone
}

void SimulatedBus::SetEnumerationFailure(std::optional<std::string> reason)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_enumerationFailure = std::move(reason);
}

std::optional<std::string> SimulatedBus::EnumerationFailure() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_enumerationFailure;
}

// `prepare` runs under the mutex before the device enters the path map, so no other thread can
// reach a half-prepared device. If it called the bus it would lock the non-recursive mutex a
// second time.
SimulatedDevice& SimulatedBus::Attach(DeviceConfig config, const std::function<void(SimulatedDevice&)>& prepare)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_populated = true;
    // The index is the table size before the push, so it matches the device's slot.
    auto device = std::make_unique<SimulatedDevice>(m_devices.size(), std::move(config));
    if (prepare) prepare(*device);
    m_devicesByPath.emplace(device->Path(), device->Index());
    m_devices.push_back(std::move(device));
    return *m_devices.back();
}

std::size_t SimulatedBus::DeviceCount() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_devices.size();
}

SimulatedDevice& SimulatedBus::Device(std::size_t index)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    // at() throws std::out_of_range for a bad index. The reference stays usable after the lock is
    // dropped because devices are only removed by Reset.
    return *m_devices.at(index);
}

bool SimulatedBus::WithDevice(std::size_t index, const std::function<void(SimulatedDevice&)>& change)
{
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        if (index >= m_devices.size()) return false;
        change(*m_devices[index]);
    }
    // The notification is sent after the mutex is released, so woken waiters can take it at once.
    m_exchangeLockFreed.notify_all();
    return true;
}

std::vector<Transfer> SimulatedBus::TransfersOf(std::size_t device) const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    std::vector<Transfer> result;
    // The matching transfers are copied while the lock is held, so the caller gets a snapshot that
    // later calls cannot change.
    std::copy_if(m_transfers.begin(), m_transfers.end(), std::back_inserter(result),
                 [device](const Transfer& transfer) { return transfer.device == device; });
    return result;
}

std::size_t SimulatedBus::CountCalls(HidOperation operation, std::optional<std::size_t> device) const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_calls.begin(), m_calls.end(), [&](const HidCall& call) {
        // With no device given, every call of that operation counts, including those logged
        // without a device.
        return call.operation == operation && (!device || call.device == device);
    }));
}

void SimulatedBus::ClearLogs()
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    ClearLogsLocked();
}

void SimulatedBus::ClearLogsLocked()
{
    m_transfers.clear();
    m_calls.clear();
}

void SimulatedBus::StartRecording(std::size_t limit)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    // Lowering the limit drops the oldest entries first: a limit of 10 with 15 transfers recorded
    // removes the first 5.
    m_recordLimit = limit;
    while (m_transfers.size() > m_recordLimit) m_transfers.pop_front();
    while (m_calls.size() > m_recordLimit) m_calls.pop_front();
}

void SimulatedBus::StopRecording()
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    m_recordLimit = 0;
    ClearLogsLocked();
}

bool SimulatedBus::Recording() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_recordLimit > 0;
}

std::size_t SimulatedBus::OpenHandleCount() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_openHandles.size();
}

std::size_t SimulatedBus::InvalidHandleUses() const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return m_invalidHandleUses;
}

void SimulatedBus::Note(HidOperation operation, std::optional<std::size_t> device)
{
    if (m_recordLimit == 0) return;
    // Works as a ring buffer: at the limit the oldest call makes room, so with a limit of 3 a
    // fourth call evicts the first.
    if (m_calls.size() == m_recordLimit) m_calls.pop_front();
    m_calls.push_back({operation, device});
}

void SimulatedBus::PopulateOnce(const std::function<void(SimulatedBus&)>& populate)
{
    // Only the first caller runs the lambda, and concurrent callers block until it returns.
    // populate runs outside the mutex because it adds devices through Attach, which locks the
    // mutex itself.
    std::call_once(m_populateOnce, [this, &populate] {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            if (m_populated) return;
            m_populated = true;
        }
        populate(*this);
    });
}

SimulatedBus::Listing SimulatedBus::Enumerate()
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    // A configured failure returns no entries and logs no call.
    if (m_enumerationFailure) return {{}, m_enumerationFailure};
    Note(HidOperation::Enumerate, std::nullopt);
    Listing listing;
    for (const auto& device : m_devices) {
        // Unplugged devices are left out of the listing but stay in the table and the path map.
        if (!device->Plugged()) continue;
        const DeviceConfig& config = device->Config();
        listing.entries.push_back(
            {device->Path(), config.vendorId, config.productId, config.idsKnownWithoutOpening});
    }
    return listing;
}

SimulatedDevice* SimulatedBus::Find(const std::string& path)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_devicesByPath.find(path);
    // The raw pointer stays valid until the next Reset, but the device it points to is not guarded
    // once the lock is dropped.
    return found != m_devicesByPath.end() ? m_devices[found->second].get() : nullptr;
}

namespace {
// Why a device (nullptr: none has the path) cannot be opened now; nullopt
// when it can.
std::optional<OpenFailure> WhyNotOpenable(SimulatedDevice* device)
{
    // A missing or unplugged device gives NotFound before any open fault is considered.
    if (device == nullptr || !device->Plugged()) return OpenFailure::NotFound;
    if (!device->Fault().open) return std::nullopt;
    return device->Fault().openRefusal == OpenRefusal::Busy ? OpenFailure::Busy : OpenFailure::Access;
}
} // namespace

void* SimulatedBus::Open(const std::string& path, OpenFailure* why)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    const auto found = m_devicesByPath.find(path);
    SimulatedDevice* device = found != m_devicesByPath.end() ? m_devices[found->second].get() : nullptr;
    // Every attempt is logged, failed ones included, with the device index whenever the path is
    // known.
    Note(HidOperation::Open, device != nullptr ? std::optional<std::size_t>(device->Index()) : std::nullopt);
    if (const std::optional<OpenFailure> failure = WhyNotOpenable(device)) {
        if (why != nullptr) *why = *failure;
        return nullptr;
    }
    // Handle values count from 1, so no open device ever looks like "none".
    m_openHandles.emplace(++m_lastHandle, device->Index());
    return reinterpret_cast<void*>(m_lastHandle);
}

const std::size_t* SimulatedBus::OpenDeviceIndex(void* handle) const
{
    // Returns a pointer into the map, valid only while the caller holds the mutex and the map is
    // unchanged.
    const auto found = m_openHandles.find(reinterpret_cast<std::uintptr_t>(handle));
    return found != m_openHandles.end() ? &found->second : nullptr;
}

void SimulatedBus::Close(void* handle)
{
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        const std::size_t* index = OpenDeviceIndex(handle);
        if (index == nullptr) {
            ++m_invalidHandleUses;
            Note(HidOperation::Close, std::nullopt);
            return;
        }
        // Releases the exchange lock if this handle holds it; otherwise a closed handle would keep
        // the device locked and every later LockExchange would wait or be refused.
        LetGoOfExchangeLock(handle);
        Note(HidOperation::Close, *index != GONE ? std::optional<std::size_t>(*index) : std::nullopt);
        m_openHandles.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
    m_exchangeLockFreed.notify_all();
}

SimulatedDevice* SimulatedBus::DeviceOf(void* handle, HidOperation operation)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return PluggedDeviceOf(handle, operation);
}

SimulatedDevice* SimulatedBus::PluggedDeviceOf(void* handle, HidOperation operation)
{
    const std::size_t* index = OpenDeviceIndex(handle);
    // Only values that were never opened or already closed count as invalid; a handle marked GONE
    // by Reset does not.
    if (index == nullptr) ++m_invalidHandleUses;
    if (index == nullptr || *index == GONE) {  // not open, or the bus was reset under it
        Note(operation, std::nullopt);
        return nullptr;
    }
    Note(operation, *index);
    SimulatedDevice* device = m_devices[*index].get();
    // For an unplugged device the call is still logged with its index, but no device is returned.
    return device->Plugged() ? device : nullptr;
}

CallOutcome SimulatedBus::UseDevice(void* handle, HidOperation operation,
                                    const std::function<bool(SimulatedDevice&)>& use)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    SimulatedDevice* device = PluggedDeviceOf(handle, operation);
    // FailedCall turns the failure into Gone for an unplugged or reset device and into Refused for
    // a handle that is not open.
    if (device == nullptr) return FailedCall(handle);
    return use(*device) ? CallOutcome::Done : CallOutcome::Refused;
}

SimulatedDevice* SimulatedBus::DeviceOfQuietly(void* handle) const
{
    const std::size_t* index = OpenDeviceIndex(handle);
    return index != nullptr && *index != GONE ? m_devices[*index].get() : nullptr;
}

CallOutcome SimulatedBus::LockExchange(void* handle, std::chrono::milliseconds wait)
{
    // The deadline is fixed before the mutex is taken, so spurious wakes and repeated tries never
    // stretch the total wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> hold(m_mutex);
    std::optional<CallOutcome> outcome = TryLockExchange(handle);
    // The device is looked up again after every wake: a reset may have
    // removed it meanwhile.
    while (!outcome) {
        // wait_until releases the mutex while waiting. After a timeout there is one last try, so a
        // lock freed just at the deadline is still taken.
        const bool late = m_exchangeLockFreed.wait_until(hold, deadline) == std::cv_status::timeout;
        outcome = TryLockExchange(handle);
        if (!outcome && late) outcome = CallOutcome::Refused;
    }
    return *outcome;
}

std::optional<CallOutcome> SimulatedBus::TryLockExchange(void* handle)
{
    SimulatedDevice* device = DeviceOfQuietly(handle);
    if (device == nullptr) return FailedCall(handle);
    const std::thread::id caller = std::this_thread::get_id();
    // The holder can take the lock again through the same handle; each time, the calling thread is
    // stored as the holder's thread.
    if (device->m_lockHolder == handle || !device->ExchangeLocked()) {
        device->m_lockHolder = handle;
        device->m_lockHolderThread = caller;
        return CallOutcome::Done;
    }
    // A holder on the calling thread cannot let go while this thread waits, and an outside hold
    // only ends when a test releases it, so in both cases waiting is useless.
    const bool waitCannotEnd = device->m_lockedElsewhere || device->m_lockHolderThread == caller;
    return waitCannotEnd ? std::optional<CallOutcome>(CallOutcome::Refused) : std::nullopt;
}

void SimulatedBus::UnlockExchange(void* handle)
{
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        LetGoOfExchangeLock(handle);
    }
    m_exchangeLockFreed.notify_all();
}

void SimulatedBus::LetGoOfExchangeLock(void* handle)
{
    SimulatedDevice* device = DeviceOfQuietly(handle);
    // Only the holding handle frees the lock; an unlock from any other handle does nothing.
    if (device != nullptr && device->m_lockHolder == handle) device->m_lockHolder = nullptr;
}

bool SimulatedBus::DeviceGone(void* handle) const
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    return Gone(handle);
}

bool SimulatedBus::Gone(void* handle) const
{
    const std::size_t* index = OpenDeviceIndex(handle);
    // A handle that is not open is reported as not gone, so FailedCall gives Refused for it.
    if (index == nullptr) return false;
    return *index == GONE || !m_devices[*index]->Plugged();
}

CallOutcome SimulatedBus::FailedCall(void* handle) const
{
    return Gone(handle) ? CallOutcome::Gone : CallOutcome::Refused;
}

// The device a transfer reaches, or nullptr when it fails. Like Windows, a
// buffer shorter than the report or a report ID other than 0 is refused.
SimulatedDevice* SimulatedBus::TransferTarget(void* handle, TransferKind kind, const std::uint8_t* report,
                                              std::size_t length)
{
    const bool set = kind == TransferKind::Set;
    SimulatedDevice* device = PluggedDeviceOf(handle, set ? HidOperation::SetFeature : HidOperation::GetFeature);
    if (device == nullptr) return nullptr;
    const std::size_t reportLength = device->Config().reportLength;
    Faults& faults = device->Fault();
    // The length check comes first, which also makes report[0] readable. A get runs down the stall
    // count only when faults.get is false, so with getsRefused at 2 the next two gets are refused
    // and the third reaches the firmware.
    const bool refused = length < reportLength || reportLength < 2 || report[0] != 0 ||
                         (set ? faults.set : faults.get || (faults.getsRefused > 0 && faults.getsRefused--));
    // Refusals are recorded as failed transfers; a handle with no device was already logged by
    // PluggedDeviceOf and records no transfer.
    if (refused) Record(device->Index(), kind, report, length, false);
    return refused ? nullptr : device;
}

CallOutcome SimulatedBus::SetFeature(void* handle, const std::uint8_t* report, std::size_t length)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    SimulatedDevice* device = TransferTarget(handle, TransferKind::Set, report, length);
    if (device == nullptr) return FailedCall(handle);
    // The device sees the report less its ID byte, whose first byte is the command.
    const std::span<const std::uint8_t> payload{report + 1, device->Config().reportLength - 1u};
    // A lost ID write never reaches the firmware but is still recorded as a successful transfer.
    const bool idWriteLost = device->Fault().idWritesLost && payload[0] == CMD_WRITE_ID;
    if (!idWriteLost) device->Firmware().OnSetReport(payload);
    Record(device->Index(), TransferKind::Set, report, length, true);
    return CallOutcome::Done;
}

CallOutcome SimulatedBus::GetFeature(void* handle, std::uint8_t* report, std::size_t length)
{
    const std::lock_guard<std::mutex> hold(m_mutex);
    SimulatedDevice* device = TransferTarget(handle, TransferKind::Get, report, length);
    if (device == nullptr) return FailedCall(handle);
    // The firmware writes its reply into the caller's buffer after the ID byte, so the record made
    // next holds the reply bytes.
    device->Firmware().OnGetReport({report + 1, device->Config().reportLength - 1u});
    Record(device->Index(), TransferKind::Get, report, length, true);
    return CallOutcome::Done;
}

void SimulatedBus::Record(std::size_t device, TransferKind kind, const std::uint8_t* report, std::size_t length,
                          bool ok)
{
    // Tracing works whether or not the bus is recording.
    Trace(kind, report, length);
    if (m_recordLimit == 0) return;
    if (m_transfers.size() == m_recordLimit) m_transfers.pop_front();
    // The record keeps all `length` bytes the caller passed, which may be more than reportLength.
    m_transfers.push_back({device, kind, std::vector<std::uint8_t>(report, report + length), ok});
}

// Appends "SET" or "GET" and the report's bytes in hex to the file that
// PINVALE_SIM_TRACE names, one line per transfer.
void SimulatedBus::Trace(TransferKind kind, const std::uint8_t* report, std::size_t length) const
{
    // The variable is read for each transfer, so tracing can be switched on or off while the
    // program runs.
    const char* path = std::getenv("PINVALE_SIM_TRACE");
    if (path == nullptr || *path == '\0') return;
    // The file is opened in append mode for every line and closed by the deleter on each return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "a"), &std::fclose);
    if (!file) return;
    std::fputs(kind == TransferKind::Set ? "SET" : "GET", file.get());
    for (std::size_t i = 0; i < length; ++i) std::fprintf(file.get(), " %02x", report[i]);
    std::fputc('\n', file.get());
}

} // namespace pinvale::sim
