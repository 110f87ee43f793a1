// What the Pinvale device's firmware does with each feature report, and the
// state it keeps between reports. Transport-free: the simulated HID backend
// and a virtual USB device both feed it the bytes that reach the device.
#pragma once

#include "PinvaleProtocol.h"
#include "SimulatorExport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pinvale::sim {

// Something wired to the device's four lines, such as a target chip.
class LinePeer {
public:
    virtual ~LinePeer() = default;
    // The device's lines after a report that may have changed them:
    // `outputs` has a 1 for each line the device drives, `levels` its levels.
    virtual void OnDeviceLines(std::uint8_t outputs, std::uint8_t levels) = 0;
    // Called once for every state read, before the levels are sampled.
    virtual void OnStateRead() = 0;
    // Lines this peer drives (1 bits) and the levels it drives them to.
    virtual std::uint8_t DrivenLines() const = 0;
    virtual std::uint8_t DrivenLevels() const = 0;
};

class PINVALE_SIM_API PinvaleFirmware {
public:
    // Bytes a feature report carries on the wire: the host's report less its
    // report-ID byte.
    static constexpr std::size_t WIRE_REPORT_SIZE = MIN_REPORT_LENGTH - 1;
    // The device's HID report descriptor: vendor page 0xFF00, usage 1, one
    // feature report of eight bytes without report ID.
    static constexpr std::array<std::uint8_t, 22> REPORT_DESCRIPTOR{
        0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x08,        //   Report Count (8)
        0x09, 0x00,        //   Usage (0)
        0xB2, 0x02, 0x01,  //   Feature (Data, Variable, Absolute, Buffered Bytes)
        0xC0,              // End Collection
    };

    PinvaleFirmware();

    // A SET_REPORT: payload[0] is the command, payload[1] and payload[2] its
    // operands; every byte after the command's last operand is ignored.
    void OnSetReport(std::span<const std::uint8_t> payload);
    // A GET_REPORT: fills payload with a value reply when a value request is
    // pending, else with a state reply; bytes past the reply are set to 0.
    void OnGetReport(std::span<std::uint8_t> payload);

    // Present level of each line: an output reads its driven level, an input
    // what is wired to it (the peer where it drives the line, else the
    // external level).
    std::uint8_t LineLevels() const;

    std::uint8_t Mode() const { return m_mode; }
    std::uint8_t Directions() const { return m_directions; }
    std::uint8_t OutputLevels() const { return m_outputLevels; }
    std::uint8_t Id() const { return m_id; }
    std::uint8_t Version() const { return m_version; }
    std::uint16_t Analog(int channel) const { return m_analog.at(static_cast<std::size_t>(channel)); }
    std::optional<std::uint8_t> PendingValue() const { return m_pendingValue; }

    void SetId(std::uint8_t id) { m_id = id; }
    void SetVersion(std::uint8_t version) { m_version = version; }
    void SetMode(std::uint8_t mode) { m_mode = mode; }
    void SetDirections(std::uint8_t directions) { m_directions = directions & 0x0F; }
    void SetOutputLevels(std::uint8_t levels) { m_outputLevels = levels & 0x0F; }
    // Channel 0 is ADC0, 1 is ADC2, 2 is ADC3.
    void SetAnalog(int channel, std::uint16_t value) { m_analog.at(static_cast<std::size_t>(channel)) = value; }
    // Levels on input lines that nothing else drives.
    void SetExternalLevels(std::uint8_t levels) { m_externalLevels = levels & 0x0F; }
    // The peer is not owned; it must outlive the firmware or be detached.
    void AttachPeer(LinePeer* peer);

private:
    // A reply as the host receives it: report ID, then the wire bytes.
    using HostReport = std::array<std::uint8_t, WIRE_REPORT_SIZE + 1>;
    static void CopyReply(const HostReport& report, std::span<std::uint8_t> payload);
    void NotifyPeer();
    void FillStateReply(std::span<std::uint8_t> payload);

    std::uint8_t m_mode;
    std::uint8_t m_directions;
    std::uint8_t m_outputLevels;
    std::uint8_t m_externalLevels;
    std::uint8_t m_id;
    std::uint8_t m_version;
    std::array<std::uint16_t, 3> m_analog;
    std::optional<std::uint8_t> m_pendingValue;
    LinePeer* m_peer;
};

} // namespace pinvale::sim
