// Initialize's search over the simulated bus: order, ties, exact matching,
// failures, and that every handle not accepted is closed again.
#include "SimulatedBusFixture.h"

#include "PinvaleBuildConfig.h"

using namespace pinvale;
using pinvale::sim::DeviceConfig;
using pinvale::sim::HidOperation;
using pinvale::sim::TransferKind;

// Two devices are attached in order, 3 then 7, and one object is initialized four times in a row;
// the counts show that candidates are opened in attachment order, that a search by ID probes each
// one until one answers, and that ANY_DEVICE_ID takes the first candidate without probing.
TEST_F(SimulatedBusTest, SearchByIdProbesInOrderAndAnyTakesTheFirst)
{
    auto& three = AttachPinvale(3);
    auto& seven = AttachPinvale(7);
    CMorvikPinvale device;

    // Device 3 is opened first, probed, answers 3 and is closed again, so only the handle on 7 is
    // left open.
    EXPECT_NE(device.Initialize(7), 0);
    EXPECT_EQ(bus.OpenHandleCount(), 1u);
    EXPECT_EQ(bus.CountCalls(HidOperation::Close, three.Index()), 1u);  // probed, answered 3, closed
    device.Write(0x01);
    // Byte 0 of a report is the report ID and byte 1 is the command, so the write went to device
    // 7.
    EXPECT_EQ(bus.TransfersOf(seven.Index()).back().bytes[1], CMD_WRITE_DATA);

    // The logs are cleared so each step's counts start at zero; Initialize on the already open
    // object closes its handle before the next search.
    bus.ClearLogs();
    EXPECT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    device.Write(0x01);
    // One transfer, the write itself: no probe was sent, and 3, being attached first, was taken.
    EXPECT_EQ(bus.TransfersOf(three.Index()).size(), 1u);

    bus.ClearLogs();
    EXPECT_NE(device.Initialize(3), 0);
    device.Write(0x01);
    // A search for 3 stops at the first device, which answers: 3 = the probe's set + its get + the
    // write.
    EXPECT_EQ(bus.TransfersOf(three.Index()).size(), 3u);  // probe set + get, then the write
    EXPECT_TRUE(bus.TransfersOf(seven.Index()).empty());    // never looked at

    bus.ClearLogs();
    // No device answers 5, so both are opened and probed (2 opens) and both are closed again,
    // leaving the object uninitialized with no handle open.
    EXPECT_EQ(device.Initialize(5), 0);
    EXPECT_EQ(device.IsInitialized(), 0);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
    EXPECT_EQ(bus.CountCalls(HidOperation::Open), 2u);
}

// The probe is one set report carrying CMD_READ_ID with its operand byte 0, then one get whose
// value byte, at index 2, holds the device's ID.
TEST_F(SimulatedBusTest, ProbeIsAReadIdValueRequest)
{
    AttachPinvale(7);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(7), 0);
    const auto heads = Heads(bus.Transfers(), 3);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(bus.Transfers()[0].kind, TransferKind::Set);
    EXPECT_EQ(heads[0], (std::vector<std::uint8_t>{0, CMD_READ_ID, 0}));
    EXPECT_EQ(bus.Transfers()[1].kind, TransferKind::Get);
    EXPECT_EQ(heads[1][2], 7);
}

// With ANY_DEVICE_ID not even the probe goes out: the bus sees no transfer at all.
TEST_F(SimulatedBusTest, AnySearchSendsNoReport)
{
    AttachPinvale(9);
    CMorvikPinvale device;
    EXPECT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_TRUE(bus.Transfers().empty());
}

// A search for 254 probes the device, gets 255 and rejects it; ANY_DEVICE_ID accepts it without
// asking.
TEST_F(SimulatedBusTest, DeviceWithId255OpensOnlyForAnyId)
{
    AttachPinvale(255);
    CMorvikPinvale device;
    EXPECT_EQ(device.Initialize(254), 0);
    EXPECT_NE(device.Initialize(ANY_DEVICE_ID), 0);
}

// Every case attaches a single device whose manufacturer or product string differs from the
// expected one by case, length, a trailing NUL or failing to read, and the search must reject it
// even under ANY_DEVICE_ID.
TEST_F(SimulatedBusTest, StringsMustMatchExactly)
{
    struct Case {
        const char* name;
        std::optional<std::string> manufacturer;
        std::optional<std::string> product;
        bool productFetched;
    };
    const std::string maker = PINVALE_MANUFACTURER;
    std::string upper = maker;
    // Cast to unsigned char before std::toupper, since passing a negative char to it is undefined.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // productFetched is false in every manufacturer case: the manufacturer is checked first, and a
    // mismatch there ends the check before the product string is asked for.
    const Case cases[] = {
        {"manufacturer differs in case", upper, "Pinvale", false},
        {"manufacturer is a prefix", maker.substr(0, maker.size() - 1), "Pinvale", false},
        {"manufacturer is longer", maker + " ", "Pinvale", false},
        {"manufacturer unreadable", std::nullopt, "Pinvale", false},
        {"product is a prefix", maker, "Pinval", true},
        {"product is longer", maker, "Pinvale2", true},
        {"product differs in case", maker, "pinvale", true},
        {"product with a trailing NUL", maker, std::string("Pinvale\0", 8), true},
        {"product unreadable", maker, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Reset empties the bus so that each case starts with its own device alone.
        bus.Reset();
        DeviceConfig config;
        config.manufacturer = c.manufacturer;
        config.product = c.product;
        auto& simulated = bus.Attach(config);
        CMorvikPinvale device;
        EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0) << c.name;
        EXPECT_EQ(bus.CountCalls(HidOperation::GetProduct, simulated.Index()), c.productFetched ? 1u : 0u) << c.name;
        // Every rejected candidate must be closed again.
        EXPECT_EQ(bus.OpenHandleCount(), 0u) << c.name;
    }
}

// Two devices with ID 7 are attached and the first is made to fail at one HID step; the search
// must pass over it and take the second.
TEST_F(SimulatedBusTest, FailingInterfacesAreSkippedAndTheSearchGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(sim::SimulatedDevice&)> breakIt;
        HidOperation lastCall;
    };
    // lastCall names the step each fault breaks; the capabilities fault shows up as
    // GetFeatureLength.
    const Case cases[] = {
        {"open", [](auto& d) { d.Fault().open = true; }, HidOperation::Open},
        {"attributes", [](auto& d) { d.Fault().attributes = true; }, HidOperation::GetAttributes},
        {"manufacturer", [](auto& d) { d.Fault().manufacturer = true; }, HidOperation::GetManufacturer},
        {"product", [](auto& d) { d.Fault().product = true; }, HidOperation::GetProduct},
        {"capabilities", [](auto& d) { d.Fault().capabilities = true; }, HidOperation::GetFeatureLength},
    };
    for (const Case& c : cases) {
        bus.Reset();
        auto& broken = AttachPinvale(7);
        auto& good = AttachPinvale(7);
        c.breakIt(broken);
        CMorvikPinvale device;
        EXPECT_NE(device.Initialize(7), 0) << c.name;
        device.Write(0x00);
        // 3 transfers on the good device: the probe's set and get, then the write.
        EXPECT_EQ(bus.TransfersOf(good.Index()).size(), 3u) << c.name;
        // The failure comes before the probe, so the broken device never sees a report.
        EXPECT_TRUE(bus.TransfersOf(broken.Index()).empty()) << c.name;
        // No further HID call after the one that failed, but its close.
        std::optional<HidOperation> last;
        // Every call on the broken device except Close is scanned, and the last one seen must be
        // the step that failed.
        for (const auto& call : bus.Calls()) {
            if (call.device == broken.Index() && call.operation != HidOperation::Close) last = call.operation;
        }
        EXPECT_EQ(last, c.lastCall) << c.name;
        // A failed open leaves no handle to close; each later failure must close the handle
        // exactly once.
        const bool opened = c.lastCall != HidOperation::Open;
        EXPECT_EQ(bus.CountCalls(HidOperation::Close, broken.Index()), opened ? 1u : 0u) << c.name;
    }
}

// The second argument of AttachPinvale sets the feature report length: 8 bytes is refused, and 9,
// the least needed, is accepted.
TEST_F(SimulatedBusTest, DevicesWithReportsTooShortAreNeverAccepted)
{
    auto& shortDevice = AttachPinvale(0, 8);
    auto& good = AttachPinvale(0, 9);
    CMorvikPinvale device;
    EXPECT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.GetFeatureReportByteLength(), 9);
    device.Write(0x00);
    // One transfer, the write; under ANY_DEVICE_ID nothing is probed.
    EXPECT_EQ(bus.TransfersOf(good.Index()).size(), 1u);
    EXPECT_TRUE(bus.TransfersOf(shortDevice.Index()).empty());

    bus.Reset();
    // With only a 4-byte device, the search fails, and Write on the uninitialized object returns 0
    // without sending anything.
    AttachPinvale(0, 4);
    EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.Write(0x00), 0);
    EXPECT_TRUE(bus.Transfers().empty());
}

TEST_F(SimulatedBusTest, ForeignIdsKnownFromEnumerationAreNeverOpened)
{
    // Both devices report IDs other than the Pinvale's; only the second hides them until it is
    // opened.
    DeviceConfig keyboard;
    keyboard.vendorId = 0x046D;
    keyboard.productId = 0xC31C;
    auto& known = bus.Attach(keyboard);
    keyboard.idsKnownWithoutOpening = false;
    auto& unknown = bus.Attach(keyboard);
    CMorvikPinvale device;
    EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0);
    // IDs known from the enumeration reject the first device without opening it.
    EXPECT_EQ(bus.CountCalls(HidOperation::Open, known.Index()), 0u);
    // The second has to be opened to read its attributes, and it is rejected on them, before its
    // strings are asked for.
    EXPECT_EQ(bus.CountCalls(HidOperation::Open, unknown.Index()), 1u);
    EXPECT_EQ(bus.CountCalls(HidOperation::GetManufacturer, unknown.Index()), 0u);
}

TEST_F(SimulatedBusTest, AttributesOfTheOpenDeviceDecide)
{
    // The enumeration claims the right IDs, the device itself reports others.
    DeviceConfig config;
    config.vendorId = 0x16C0;
    config.productId = 0x05DC;
    config.idsKnownWithoutOpening = false;
    auto& wrong = bus.Attach(config);
    CMorvikPinvale device;
    EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0);
    // The device is dropped on its attributes, so its manufacturer string is never read.
    EXPECT_EQ(bus.CountCalls(HidOperation::GetManufacturer, wrong.Index()), 0u);
}

TEST_F(SimulatedBusTest, FailedProbeRejectsTheDevice)
{
    // One device fails its get, the other its set; neither probe yields an ID, so a search for 7
    // fails and both handles are closed.
    auto& silent = AttachPinvale(7);
    silent.Fault().get = true;
    auto& mute = AttachPinvale(7);
    mute.Fault().set = true;
    CMorvikPinvale device;
    EXPECT_EQ(device.Initialize(7), 0);
    // The get follows a failed set all the same.
    EXPECT_EQ(bus.CountCalls(HidOperation::GetFeature, mute.Index()), 1u);
    EXPECT_EQ(bus.OpenHandleCount(), 0u);
}

TEST_F(SimulatedBusTest, ReinitializeClosesFirstAndAFailedSearchLeavesItClosed)
{
    // Device 0 has 9-byte reports and device 1 has 16-byte reports; ANY_DEVICE_ID takes device 0.
    auto& simulated = AttachPinvale(0, 9);
    AttachPinvale(1, 16);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    simulated.Unplug();
    // Re-initializing closes device 0's handle first (one Close), then probes device 1, which
    // answers 1 and not 4, so the search fails.
    EXPECT_EQ(device.Initialize(4), 0);
    EXPECT_EQ(device.IsInitialized(), 0);
    EXPECT_EQ(bus.CountCalls(HidOperation::Close, simulated.Index()), 1u);
    // The report length of the last device probed stays.
    EXPECT_EQ(device.GetFeatureReportByteLength(), 16);
    // The test expects Uninitialize to return 1 even on an object that holds no handle.
    EXPECT_EQ(device.Uninitialize(), 1);
}

TEST_F(SimulatedBusTest, NoDeviceAtAll)
{
    CMorvikPinvale device;
    // An empty bus opens nothing, whether the search asks for any device or for a given ID.
    EXPECT_EQ(device.Initialize(ANY_DEVICE_ID), 0);
    EXPECT_EQ(device.Initialize(3), 0);
    EXPECT_EQ(bus.CountCalls(HidOperation::Open), 0u);
}

TEST_F(SimulatedBusTest, OutOfMemoryDuringTheSearchThrowsNothingAndKeepsNoHandle)
{
    // The fault makes the capability query of the only candidate run out of memory.
    auto& starved = AttachPinvale(0);
    starved.Fault().capabilitiesOutOfMemory = true;
    {
        CMorvikPinvale device;
        // opened starts at 1 so a throw that skips the assignment still fails the check that
        // follows.
        std::int32_t opened = 1;
        EXPECT_NO_THROW(opened = device.Initialize(ANY_DEVICE_ID));
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(device.IsInitialized(), 0);
        EXPECT_NO_THROW(EXPECT_EQ(device.Write(0x01), 0));
        EXPECT_EQ(bus.OpenHandleCount(), 0u);
    }
    // The candidate was closed once, and the object's end closed nothing more.
    EXPECT_EQ(bus.CountCalls(HidOperation::Close, starved.Index()), 2u);
    // No call may be made on a handle that was already closed.
    EXPECT_EQ(bus.InvalidHandleUses(), 0u);
}
