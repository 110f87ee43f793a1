#include "SimulatedBus.h"

#include "DeviceDescription.h"

#include "PinvaleBuildConfig.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

namespace pinvale::sim {

DeviceConfig::DeviceConfig() : manufacturer(std::string(PINVALE_MANUFACTURER)) {}

SimulatedDevice::SimulatedDevice(std::size_t index, DeviceConfig config)
    : m_index(index), m_path("sim:" + std::to_string(index)), m_config(std::move(config))
{
    m_firmware.SetId(m_config.id);
    m_firmware.SetVersion(m_config.version);
}

SimulatedDevice::~SimulatedDevice()
{
    m_firmware.AttachPeer(nullptr);
}

SimulatedAttiny45& SimulatedDevice::AttachAttiny45(Attiny45Config config)
{
    m_firmware.AttachPeer(nullptr);
    m_attiny45 = std::make_unique<SimulatedAttiny45>(config);
    m_firmware.AttachPeer(m_attiny45.get());
    return *m_attiny45;
}

SimulatedBus& SimulatedBus::Instance()
{
    static SimulatedBus bus;
    return bus;
}

void SimulatedBus::Reset()
{
    // Open handles keep pointing at "no device" so that later calls on them
    // fail and their closes still balance.
    for (auto& handle : m_openHandles) handle.second = GONE;
    m_devices.clear();
    m_devicesByPath.clear();
    ClearLogs();
    m_invalidHandleUses = 0;
    m_enumerationFailure.reset();
    m_populated = true;
}

SimulatedDevice& SimulatedBus::Attach(DeviceConfig config)
{
    m_populated = true;
    auto device = std::make_unique<SimulatedDevice>(m_devices.size(), std::move(config));
    m_devicesByPath.emplace(device->Path(), device->Index());
    m_devices.push_back(std::move(device));
    return *m_devices.back();
}

std::vector<Transfer> SimulatedBus::TransfersOf(std::size_t device) const
{
    std::vector<Transfer> result;
    std::copy_if(m_transfers.begin(), m_transfers.end(), std::back_inserter(result),
                 [device](const Transfer& transfer) { return transfer.device == device; });
    return result;
}

std::size_t SimulatedBus::CountCalls(HidOperation operation, std::optional<std::size_t> device) const
{
    return static_cast<std::size_t>(std::count_if(m_calls.begin(), m_calls.end(), [&](const HidCall& call) {
        return call.operation == operation && (!device || call.device == device);
    }));
}

void SimulatedBus::ClearLogs()
{
    m_transfers.clear();
    m_calls.clear();
}

void SimulatedBus::StartRecording(std::size_t limit)
{
    m_recordLimit = limit;
    while (m_transfers.size() > m_recordLimit) m_transfers.pop_front();
    while (m_calls.size() > m_recordLimit) m_calls.pop_front();
}

void SimulatedBus::StopRecording()
{
    m_recordLimit = 0;
    ClearLogs();
}

void SimulatedBus::Note(HidOperation operation, std::optional<std::size_t> device)
{
    if (!Recording()) return;
    if (m_calls.size() == m_recordLimit) m_calls.pop_front();
    m_calls.push_back({operation, device});
}

// Programs that do not use the control API (scripts, demos, other languages)
// describe their devices in the environment instead.
void SimulatedBus::AttachDescribedDevicesOnce()
{
    if (m_populated) return;
    m_populated = true;
    const char* text = std::getenv(DEVICES_VARIABLE);
    if (text == nullptr) return;
    DescriptionResult described = ParseDeviceDescriptions(text);
    if (!described.Ok()) {
        m_enumerationFailure = std::string(DEVICES_VARIABLE) + ": " + described.error;
        return;
    }
    for (const DeviceDescription& device : described.devices) AttachDescribed(*this, device);
}

std::vector<SimulatedBus::Entry> SimulatedBus::Enumerate()
{
    Note(HidOperation::Enumerate, std::nullopt);
    std::vector<Entry> entries;
    for (const auto& device : m_devices) {
        if (!device->Plugged()) continue;
        const DeviceConfig& config = device->Config();
        entries.push_back({device->Path(), config.vendorId, config.productId, config.idsKnownWithoutOpening});
    }
    return entries;
}

SimulatedDevice* SimulatedBus::Find(const std::string& path)
{
    const auto found = m_devicesByPath.find(path);
    return found != m_devicesByPath.end() ? m_devices[found->second].get() : nullptr;
}

void* SimulatedBus::Open(const std::string& path)
{
    SimulatedDevice* device = Find(path);
    if (device == nullptr) {
        Note(HidOperation::Open, std::nullopt);
        return nullptr;
    }
    Note(HidOperation::Open, device->Index());
    if (!device->Plugged() || device->Fault().open) return nullptr;
    // Handle values count from 1, so no open device ever looks like "none".
    m_openHandles.emplace(++m_lastHandle, device->Index());
    return reinterpret_cast<void*>(m_lastHandle);
}

const std::size_t* SimulatedBus::OpenDeviceIndex(void* handle) const
{
    const auto found = m_openHandles.find(reinterpret_cast<std::uintptr_t>(handle));
    return found != m_openHandles.end() ? &found->second : nullptr;
}

void SimulatedBus::Close(void* handle)
{
    const std::size_t* index = OpenDeviceIndex(handle);
    if (index == nullptr) {
        ++m_invalidHandleUses;
        Note(HidOperation::Close, std::nullopt);
        return;
    }
    UnlockExchange(handle);
    Note(HidOperation::Close, *index != GONE ? std::optional<std::size_t>(*index) : std::nullopt);
    m_openHandles.erase(reinterpret_cast<std::uintptr_t>(handle));
}

SimulatedDevice* SimulatedBus::DeviceOf(void* handle, HidOperation operation)
{
    const std::size_t* index = OpenDeviceIndex(handle);
    if (index == nullptr) ++m_invalidHandleUses;
    if (index == nullptr || *index == GONE) {  // not open, or the bus was reset under it
        Note(operation, std::nullopt);
        return nullptr;
    }
    Note(operation, *index);
    SimulatedDevice* device = m_devices[*index].get();
    return device->Plugged() ? device : nullptr;
}

SimulatedDevice* SimulatedBus::DeviceOfQuietly(void* handle) const
{
    const std::size_t* index = OpenDeviceIndex(handle);
    return index != nullptr && *index != GONE ? m_devices[*index].get() : nullptr;
}

bool SimulatedBus::LockExchange(void* handle)
{
    SimulatedDevice* device = DeviceOfQuietly(handle);
    if (device == nullptr) return false;
    if (device->m_lockHolder == handle) return true;
    if (device->ExchangeLocked()) return false;
    device->m_lockHolder = handle;
    return true;
}

void SimulatedBus::UnlockExchange(void* handle)
{
    SimulatedDevice* device = DeviceOfQuietly(handle);
    if (device != nullptr && device->m_lockHolder == handle) device->m_lockHolder = nullptr;
}

bool SimulatedBus::DeviceGone(void* handle) const
{
    const std::size_t* index = OpenDeviceIndex(handle);
    if (index == nullptr) return false;
    return *index == GONE || !m_devices[*index]->Plugged();
}

// The device a transfer reaches, or nullptr when it fails. Like Windows, a
// buffer shorter than the report or a report ID other than 0 is refused.
SimulatedDevice* SimulatedBus::TransferTarget(void* handle, TransferKind kind, const std::uint8_t* report,
                                              std::size_t length)
{
    const bool set = kind == TransferKind::Set;
    SimulatedDevice* device = DeviceOf(handle, set ? HidOperation::SetFeature : HidOperation::GetFeature);
    if (device == nullptr) return nullptr;
    const std::size_t reportLength = device->Config().reportLength;
    const bool refused = length < reportLength || reportLength < 2 || report[0] != 0 ||
                         (set ? device->Fault().set : device->Fault().get);
    if (refused) Record(device->Index(), kind, report, length, false);
    return refused ? nullptr : device;
}

bool SimulatedBus::SetFeature(void* handle, const std::uint8_t* report, std::size_t length)
{
    SimulatedDevice* device = TransferTarget(handle, TransferKind::Set, report, length);
    if (device == nullptr) return false;
    // The device sees the report less its ID byte, whose first byte is the command.
    const std::span<const std::uint8_t> payload{report + 1, device->Config().reportLength - 1u};
    const bool idWriteLost = device->Fault().idWritesLost && payload[0] == CMD_WRITE_ID;
    if (!idWriteLost) device->Firmware().OnSetReport(payload);
    Record(device->Index(), TransferKind::Set, report, length, true);
    return true;
}

bool SimulatedBus::GetFeature(void* handle, std::uint8_t* report, std::size_t length)
{
    SimulatedDevice* device = TransferTarget(handle, TransferKind::Get, report, length);
    if (device == nullptr) return false;
    device->Firmware().OnGetReport({report + 1, device->Config().reportLength - 1u});
    Record(device->Index(), TransferKind::Get, report, length, true);
    return true;
}

void SimulatedBus::Record(std::size_t device, TransferKind kind, const std::uint8_t* report, std::size_t length,
                          bool ok)
{
    Trace(kind, report, length);
    if (!Recording()) return;
    if (m_transfers.size() == m_recordLimit) m_transfers.pop_front();
    m_transfers.push_back({device, kind, std::vector<std::uint8_t>(report, report + length), ok});
}

// Appends "SET" or "GET" and the report's bytes in hex to the file that
// PINVALE_SIM_TRACE names, one line per transfer.
void SimulatedBus::Trace(TransferKind kind, const std::uint8_t* report, std::size_t length) const
{
    const char* path = std::getenv("PINVALE_SIM_TRACE");
    if (path == nullptr || *path == '\0') return;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "a"), &std::fclose);
    if (!file) return;
    std::fputs(kind == TransferKind::Set ? "SET" : "GET", file.get());
    for (std::size_t i = 0; i < length; ++i) std::fprintf(file.get(), " %02x", report[i]);
    std::fputc('\n', file.get());
}

} // namespace pinvale::sim
