// CMorvikPinvale's command and raw methods over the simulated bus: the bytes
// each sends, its results, opening on demand and failed transfers.
#include "SimulatedBusFixture.h"

#include <array>
#include <functional>

using namespace pinvale;
using pinvale::sim::HidOperation;
using pinvale::sim::TransferKind;

using Bytes = std::vector<std::uint8_t>;

TEST_F(SimulatedBusTest, CommandMethodsSendTheirReportBytes)
{
    struct Case {
        const char* name;
        std::function<std::int32_t(CMorvikPinvale&)> call;
        Bytes head;
    };
    // With the default 9-byte report, each command sends one 9-byte set. Write with data alone
    // uses mask 0x0F, which covers all four lines.
    const Case cases[] = {
        {"Write(d, m)", [](CMorvikPinvale& d) { return d.Write(0x09, 0x0C); }, {0, CMD_WRITE_DATA, 0x09, 0x0C}},
        {"Write(d)", [](CMorvikPinvale& d) { return d.Write(0x05); }, {0, CMD_WRITE_DATA, 0x05, 0x0F}},
        {"SetDirection", [](CMorvikPinvale& d) { return d.SetDirection(0x07); }, {0, CMD_SET_DIRECTION, 0x07}},
    };
    for (const Case& c : cases) {
        // Reset empties the bus and its logs, so each case starts with one fresh device.
        bus.Reset();
        AttachPinvale();
        CMorvikPinvale device;
        // There is no Initialize call: the first command opens the device itself and returns 1 on
        // success.
        EXPECT_EQ(c.call(device), 1) << c.name;
        const auto& transfers = bus.Transfers();
        ASSERT_EQ(transfers.size(), 1u) << c.name;
        EXPECT_EQ(transfers[0].kind, TransferKind::Set) << c.name;
        EXPECT_EQ(transfers[0].bytes.size(), 9u) << c.name;
        EXPECT_EQ(Heads(transfers, c.head.size())[0], c.head) << c.name;
    }
}

TEST_F(SimulatedBusTest, CommandsChangeTheDeviceAsTheFirmwareDoes)
{
    auto& simulated = AttachPinvale();
    CMorvikPinvale device;
    device.SetDirection(0x0F);
    device.Write(0x0B);
    device.Write(0x04, 0x04);
    EXPECT_EQ(simulated.Firmware().Directions(), 0x0F);
    EXPECT_EQ(simulated.Firmware().OutputLevels(), 0x0F);
    unsigned char success = 0xAA;
    // With all four lines set as outputs, the read returns the driven levels, 0x0F, and overwrites
    // 0xAA in success with 1.
    EXPECT_EQ(device.Read(&success), 0x0F);
    EXPECT_EQ(success, 1);
    // The log holds three sets and then the read's single get.
    ASSERT_EQ(bus.Transfers().size(), 4u);
    // A state read sends nothing but the report ID in its buffer.
    EXPECT_EQ(bus.Transfers()[3].kind, TransferKind::Get);
}

TEST_F(SimulatedBusTest, ReadWithoutSuccessPointerReturnsLineBits)
{
    auto& simulated = AttachPinvale();
    simulated.Firmware().SetExternalLevels(0x09);
    CMorvikPinvale device;
    // A null success pointer is allowed, and the result is the line bits, 0x09.
    EXPECT_EQ(device.Read(nullptr), 0x09);
}

TEST_F(SimulatedBusTest, FreshObjectIsClosedAndRawMethodsDoNothing)
{
    AttachPinvale();
    CMorvikPinvale device;
    // Constructing the object opens nothing. Raw methods return 0, never open, and leave the 0x5A
    // bytes as they were, while closing a closed object still returns 1.
    EXPECT_EQ(device.IsInitialized(), 0);
    std::array<unsigned char, 9> report;
    report.fill(0x5A);
    EXPECT_EQ(device.WriteRAW(report.data()), 0);
    EXPECT_EQ(device.ReadRAW(report.data()), 0);
    for (unsigned char byte : report) EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(device.Uninitialize(), 1);
    EXPECT_EQ(bus.CountCalls(HidOperation::Open), 0u);  // raw methods never open
    EXPECT_TRUE(bus.Transfers().empty());
}

TEST_F(SimulatedBusTest, WithNoDeviceCommandsFailAndTheObjectStaysClosed)
{
    // With no device attached, each command's on-demand open fails. The command returns 0, writes
    // 0 into success and leaves the object closed.
    CMorvikPinvale device;
    EXPECT_EQ(device.Write(0x01, 0x01), 0);
    EXPECT_EQ(device.Write(0x01), 0);
    EXPECT_EQ(device.SetDirection(0x0F), 0);
    unsigned char success = 0xAA;
    EXPECT_EQ(device.Read(&success), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(device.Read(nullptr), 0);
    EXPECT_EQ(device.IsInitialized(), 0);
}

TEST_F(SimulatedBusTest, FailedTransfersReturnZeroAndKeepTheDeviceOpen)
{
    auto& simulated = AttachPinvale();
    simulated.Firmware().SetExternalLevels(0x0F);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    // After a successful open, both sets and gets fail.
    simulated.Fault().set = true;
    simulated.Fault().get = true;
    std::array<unsigned char, 9> report{};
    EXPECT_EQ(device.Write(0x01, 0x01), 0);
    EXPECT_EQ(device.SetDirection(0x01), 0);
    EXPECT_EQ(device.WriteRAW(report.data()), 0);
    EXPECT_EQ(device.ReadRAW(report.data()), 0);
    unsigned char success = 0xAA;
    EXPECT_EQ(device.Read(&success), 0);  // never the stale or unfilled byte
    EXPECT_EQ(success, 0);
    // Transfer failures do not close the handle.
    EXPECT_NE(device.IsInitialized(), 0);
}

// A value request whose get the device refused may leave the value reply
// waiting in the device: the next state read must not take it for the lines.
TEST_F(SimulatedBusTest, FailedGetOfAValueRequestLeavesNoReplyForTheNextRead)
{
    auto& simulated = AttachPinvale(5);
    simulated.Firmware().SetExternalLevels(0x0F);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    std::array<unsigned char, 9> report{};
    // This is a raw read-ID request whose set succeeds but whose single get is refused.
    report[COMMAND_OFFSET] = CMD_READ_ID;
    simulated.Fault().getsRefused = 1;
    ASSERT_EQ(device.WriteRAW(report.data()), 1);
    EXPECT_EQ(device.ReadRAW(report.data()), 0);
    unsigned char success = 0;
    // The next state read returns the lines, 0x0F, with success 1, not the ID 5 left in the
    // device.
    EXPECT_EQ(device.Read(&success), 0x0F);
    EXPECT_EQ(success, 1);
}

TEST_F(SimulatedBusTest, UnpluggedDeviceStaysOpenAndIsNotReopened)
{
    auto& first = AttachPinvale();
    // With two devices attached, the first command opens the first one.
    AttachPinvale();
    CMorvikPinvale device;
    ASSERT_EQ(device.Write(0x00), 1);
    first.Unplug();
    const std::size_t opensBefore = bus.CountCalls(HidOperation::Open);
    // After the unplug, commands return 0. The object stays open and does not move to the second
    // device, as the unchanged open count shows.
    EXPECT_EQ(device.Write(0x01), 0);
    EXPECT_EQ(device.Read(nullptr), 0);
    EXPECT_NE(device.IsInitialized(), 0);
    EXPECT_EQ(bus.CountCalls(HidOperation::Open), opensBefore);
    // Uninitialize closes the dead handle and returns 1.
    EXPECT_EQ(device.Uninitialize(), 1);
    EXPECT_EQ(device.IsInitialized(), 0);
}

TEST_F(SimulatedBusTest, ValueRequestThroughRawMethodsThenStateRead)
{
    auto& simulated = AttachPinvale(/*id=*/0);
    simulated.Firmware().SetVersion(200);
    simulated.Firmware().SetExternalLevels(0x06);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    // The buffer takes the device's report length, since raw methods move that many bytes.
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    report[COMMAND_OFFSET] = CMD_READ_VERSION;
    EXPECT_EQ(device.WriteRAW(report.data()), 1);
    EXPECT_EQ(device.ReadRAW(report.data()), 1);
    EXPECT_EQ(report[VALUE_OFFSET], 200);
    // ReadRAW has already taken the version reply, so Read returns the lines, 0x06.
    EXPECT_EQ(device.Read(nullptr), 0x06);
}

TEST_F(SimulatedBusTest, LongerReportsTravelWhole)
{
    auto& simulated = AttachPinvale(0, 64);
    simulated.Firmware().SetAnalog(0, 0xBEEF);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.GetFeatureReportByteLength(), 64);
    EXPECT_EQ(device.Write(0x03, 0x0F), 1);
    std::vector<unsigned char> report(64, 0);
    report[COMMAND_OFFSET] = CMD_MODE_D3A1;
    EXPECT_EQ(device.WriteRAW(report.data()), 1);
    std::fill(report.begin(), report.end(), 0);
    // After a raw mode command, a raw get returns the state reply, which DecodeStateReply reads.
    EXPECT_EQ(device.ReadRAW(report.data()), 1);
    EXPECT_EQ(DecodeStateReply(report.data()).adc0, 0xBEEF);
    // Every transfer, from commands and raw methods alike, carries all 64 bytes.
    for (const auto& transfer : bus.Transfers()) EXPECT_EQ(transfer.bytes.size(), 64u);
}

// Reports up to 64 bytes use a buffer on the stack, longer ones the heap:
// either way the command methods move the whole report, and the value
// request answers.
TEST_F(SimulatedBusTest, CommandMethodsMoveWholeReportsEitherSideOfTheStackBuffer)
{
    for (const int length : {63, 64, 65, 300}) {
        SCOPED_TRACE(length);
        bus.Reset();
        // length % 200 gives IDs 63, 64, 65 and 100, each within a byte, while the report length
        // takes the full value.
        auto& simulated = AttachPinvale(static_cast<std::uint8_t>(length % 200), static_cast<std::uint16_t>(length));
        CMorvikPinvale device;
        ASSERT_NE(device.Initialize(static_cast<unsigned char>(length % 200)), 0);
        EXPECT_EQ(device.SetDirection(0x0F), 1);
        EXPECT_EQ(device.Write(0x06, 0x0F), 1);
        unsigned char ok = 0;
        EXPECT_EQ(device.Read(&ok), 0x06);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(simulated.Firmware().OutputLevels(), 0x06);
        for (const auto& transfer : bus.Transfers()) EXPECT_EQ(transfer.bytes.size(), static_cast<std::size_t>(length));
        device.Uninitialize();
    }
}

TEST_F(SimulatedBusTest, UninitializeKeepsTheReportLength)
{
    AttachPinvale(0, 12);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    // Closing keeps the report length learned at open, 12. A second Uninitialize returns 1 without
    // another close call.
    EXPECT_EQ(device.Uninitialize(), 1);
    EXPECT_EQ(device.IsInitialized(), 0);
    EXPECT_EQ(device.GetFeatureReportByteLength(), 12);
    EXPECT_EQ(device.Uninitialize(), 1);
    EXPECT_EQ(bus.CountCalls(HidOperation::Close), 1u);
}

TEST_F(SimulatedBusTest, DestructionClosesAnOpenDeviceOnce)
{
    AttachPinvale();
    {
        CMorvikPinvale device;
        ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
        EXPECT_EQ(bus.OpenHandleCount(), 1u);
    }
    // Leaving the scope closes the one open handle exactly once. An object that was never opened
    // calls no close when destroyed.
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.CountCalls(HidOperation::Close), 1u);
    { CMorvikPinvale closed; }
    EXPECT_EQ(bus.CountCalls(HidOperation::Close), 1u);
}
