// The exchange lock over the simulated bus: two handles on one device never
// separate the two halves of a value request, a holder elsewhere makes every
// exchange fail as busy without a byte on the wire, and letting go makes
// them work again.
#include "SimulatedBusFixture.h"

#include "pinvale.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pinvale;
using pinvale::sim::TransferKind;

namespace {

// The ID the simulated device answers with.
constexpr std::uint8_t DEVICE_ID = 42;
// External line levels set in the simulated firmware; a state read returns them.
constexpr std::uint8_t LINE_LEVELS = 0x09;

// Deleter for std::unique_ptr, so a handle is closed when it goes out of scope, even when an
// assertion ends the test early.
struct DeviceCloser {
    void operator()(pinvale_device* device) const { pinvale_close(device); }
};
using Device = std::unique_ptr<pinvale_device, DeviceCloser>;

class ExchangeLockTest : public SimulatedBusTest {
protected:
    void SetUp() override
    {
        SimulatedBusTest::SetUp();
        AttachPinvale(DEVICE_ID).Firmware().SetExternalLevels(LINE_LEVELS);
    }

    // Builds a zeroed report of the device's own length with CMD_READ_ID at the command byte: a
    // read-ID value request.
    static std::vector<unsigned char> ReadIdReport(const CMorvikPinvale& device)
    {
        std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
        report[COMMAND_OFFSET] = CMD_READ_ID;
        return report;
    }

    // sim:0 is the only device attached by SetUp; EXPECT rather than ASSERT because gtest's ASSERT
    // macros only work in functions returning void, and a failed open returns an empty Device that
    // callers check.
    static Device Open()
    {
        pinvale_device* device = nullptr;
        EXPECT_EQ(pinvale_open_path("sim:0", &device), PINVALE_SUCCESS) << pinvale_last_error(nullptr);
        return Device(device);
    }
};

} // namespace

// The console reads the ID with WriteRAW and ReadRAW. Another handle's state
// read between the two used to take the ID reply, and the raw get then
// returned a state reply as if it were the ID, both as successes.
TEST_F(ExchangeLockTest, AnotherHandleCannotComeBetweenTheRawSetAndGetOfAValueRequest)
{
    CMorvikPinvale reader;
    CMorvikPinvale poller;
    ASSERT_NE(reader.Initialize(ANY_DEVICE_ID), 0);
    ASSERT_NE(poller.Initialize(ANY_DEVICE_ID), 0);
    std::vector<unsigned char> report = ReadIdReport(reader);

    ASSERT_EQ(reader.WriteRAW(report.data()), 1);
    unsigned char ok = 1;
    // The poller's read is refused: it returns 0 and clears ok, and sends nothing.
    EXPECT_EQ(poller.Read(&ok), 0);
    EXPECT_EQ(ok, 0) << "the state read must wait for the value request, not take its reply";
    report.assign(report.size(), 0);
    ASSERT_EQ(reader.ReadRAW(report.data()), 1);
    EXPECT_EQ(report[VALUE_OFFSET], DEVICE_ID);

    // Once the reader's get has taken its reply, the poller's read goes through and returns the
    // line levels.
    EXPECT_EQ(poller.Read(&ok), LINE_LEVELS) << "the get ends the value request and lets go of the lock";
    EXPECT_EQ(ok, 1);
    // 2 gets: the reader's ReadRAW and the poller's second read.
    EXPECT_EQ(CountTransfers(TransferKind::Get), 2u) << "the refused read sent nothing";
}

// Each case starts a raw read-ID request on holder, checks that other is refused, makes one more
// call on holder, and expects other's write to go through after it.
TEST_F(ExchangeLockTest, AnyOtherCallOrClosingEndsTheHoldOfARawValueRequest)
{
    struct Case {
        const char* name;
        std::function<void(CMorvikPinvale&)> call;
    };
    const Case cases[] = {
        {"Write", [](CMorvikPinvale& d) { d.Write(0x01, 0x01); }},
        {"SetDirection", [](CMorvikPinvale& d) { d.SetDirection(0x01); }},
        {"Read", [](CMorvikPinvale& d) { d.Read(nullptr); }},
        {"WriteRAW of a command", [](CMorvikPinvale& d) {
             std::vector<unsigned char> report(static_cast<std::size_t>(d.GetFeatureReportByteLength()));
             report[COMMAND_OFFSET] = CMD_MODE_D4A0;
             d.WriteRAW(report.data());
         }},
        {"Uninitialize", [](CMorvikPinvale& d) { d.Uninitialize(); }},
        {"Initialize", [](CMorvikPinvale& d) { d.Initialize(ANY_DEVICE_ID); }},
    };
    for (const Case& c : cases) {
        // New objects for every case, so that their handles are closed at the end of each
        // iteration.
        CMorvikPinvale holder;
        CMorvikPinvale other;
        ASSERT_NE(holder.Initialize(ANY_DEVICE_ID), 0);
        ASSERT_NE(other.Initialize(ANY_DEVICE_ID), 0);
        std::vector<unsigned char> report = ReadIdReport(holder);
        ASSERT_EQ(holder.WriteRAW(report.data()), 1);
        ASSERT_EQ(other.Write(0x00, 0x01), 0) << c.name << ": held by the value request";
        c.call(holder);
        EXPECT_EQ(other.Write(0x00, 0x01), 1) << c.name << " must let go of the lock";
    }
}

TEST_F(ExchangeLockTest, AHolderElsewhereMakesEveryExchangeBusyAndNothingIsSent)
{
    // Device 0 is the one attached by SetUp.
    sim::SimulatedDevice& simulated = bus.Device(0);
    CMorvikPinvale device;
    ASSERT_NE(device.Initialize(ANY_DEVICE_ID), 0);
    Device handle = Open();
    ASSERT_NE(handle, nullptr);
    std::vector<unsigned char> report = ReadIdReport(device);
    // Logs are cleared so the empty-transfer check covers only the time the lock is held
    // elsewhere.
    bus.ClearLogs();

    // The simulated device now acts as if another program held its exchange lock.
    simulated.HoldExchangeLock(true);
    unsigned char ok = 1;
    EXPECT_EQ(device.Write(0x01), 0);
    EXPECT_EQ(device.SetDirection(0x01), 0);
    EXPECT_EQ(device.Read(&ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(device.WriteRAW(report.data()), 0);
    EXPECT_EQ(device.ReadRAW(report.data()), 0);
    // A search by ID has to probe, and the probe waits for the lock like any other exchange.
    CMorvikPinvale byId;
    EXPECT_EQ(byId.Initialize(DEVICE_ID), 0) << "the ID probe waits for the lock too";

    pinvale_state state{};
    const std::function<int()> calls[] = {
        [&] { return pinvale_write(handle.get(), 1, 1); },
        [&] { return pinvale_set_direction(handle.get(), 1); },
        [&] { return pinvale_set_read_mode(handle.get(), PINVALE_MODE_D4A0); },
        [&] { return pinvale_read_state(handle.get(), &state); },
        [&] { return pinvale_read_id(handle.get()); },
        [&] { return pinvale_read_version(handle.get()); },
        [&] { return pinvale_write_id(handle.get(), 3); },
        [&] { return pinvale_set_report(handle.get(), report.data(), static_cast<int>(report.size())); },
        [&] { return pinvale_get_report(handle.get(), report.data(), static_cast<int>(report.size())); },
    };
    for (const auto& call : calls) {
        // Every exchanging C call fails with PINVALE_ERROR_BUSY and the same detail text on the
        // handle.
        EXPECT_EQ(call(), PINVALE_ERROR_BUSY);
        EXPECT_STREQ(pinvale_last_error(handle.get()), "sim:0: exchange lock: another program holds the device");
    }
    pinvale_device* raw = nullptr;
    // An open by ID fails busy, puts the detail on the thread, and leaves no handle.
    EXPECT_EQ(pinvale_open(DEVICE_ID, &raw), PINVALE_ERROR_BUSY);
    EXPECT_STREQ(pinvale_last_error(nullptr), "sim:0: exchange lock: another program holds the device");
    EXPECT_EQ(raw, nullptr);
    EXPECT_TRUE(bus.Transfers().empty()) << "nothing may reach a device whose lock is held elsewhere";

    // Once the lock is released, the same calls work again, the ID search included.
    simulated.HoldExchangeLock(false);
    EXPECT_EQ(device.Write(0x01), 1);
    EXPECT_EQ(pinvale_read_id(handle.get()), DEVICE_ID);
    EXPECT_NE(byId.Initialize(DEVICE_ID), 0);
}

// The same hold through the C interface: a set_report carrying a value request keeps other handles
// busy until the same handle's get_report.
TEST_F(ExchangeLockTest, CInterfaceRawValueRequestHoldsTheLockUntilItsGet)
{
    Device reader = Open();
    Device poller = Open();
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(poller, nullptr);
    std::vector<unsigned char> report(static_cast<std::size_t>(pinvale_report_length(reader.get())));
    report[COMMAND_OFFSET] = CMD_READ_ID;
    const int length = static_cast<int>(report.size());

    ASSERT_EQ(pinvale_set_report(reader.get(), report.data(), length), PINVALE_SUCCESS);
    pinvale_state state{};
    EXPECT_EQ(pinvale_read_state(poller.get(), &state), PINVALE_ERROR_BUSY);
    ASSERT_EQ(pinvale_get_report(reader.get(), report.data(), length), PINVALE_SUCCESS);
    EXPECT_EQ(report[VALUE_OFFSET], DEVICE_ID);
    EXPECT_EQ(pinvale_read_state(poller.get(), &state), PINVALE_SUCCESS);
    EXPECT_EQ(state.lines, LINE_LEVELS);
    // The poller's own value request still gets its own reply, the ID.
    EXPECT_EQ(pinvale_read_id(poller.get()), DEVICE_ID) << "the other handle's value requests keep their replies";
}

// A value request whose set did not go out has no reply to wait for: it must
// not keep the device from other handles.
TEST_F(ExchangeLockTest, AFailedRawSetOfAValueRequestKeepsNoLock)
{
    // Every set to the device fails while this fault is on.
    bus.Device(0).Fault().set = true;
    CMorvikPinvale holder;
    ASSERT_NE(holder.Initialize(ANY_DEVICE_ID), 0);
    std::vector<unsigned char> report = ReadIdReport(holder);
    EXPECT_EQ(holder.WriteRAW(report.data()), 0);

    Device raw = Open();
    ASSERT_NE(raw, nullptr);
    // A failed set through the C interface reports an I/O error and, like the failed WriteRAW
    // above, must not hold the lock.
    EXPECT_EQ(pinvale_set_report(raw.get(), report.data(), static_cast<int>(report.size())), PINVALE_ERROR_IO);

    bus.Device(0).Fault().set = false;
    CMorvikPinvale other;
    ASSERT_NE(other.Initialize(ANY_DEVICE_ID), 0);
    unsigned char ok = 0;
    // With the fault cleared, a third handle reads the levels at once, so neither failed set kept
    // the device.
    EXPECT_EQ(other.Read(&ok), LINE_LEVELS);
    EXPECT_EQ(ok, 1) << "a failed set kept the lock";
}
