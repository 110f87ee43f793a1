// The C interface over the simulated bus: the device list, opening by ID and
// by path, every command's report, and the error code and detail of each way
// a call can fail.
#include "SimulatedBusFixture.h"

#include "pinvale.h"

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

using namespace pinvale;
using pinvale::sim::DeviceConfig;
using pinvale::sim::HidOperation;
using pinvale::sim::OpenRefusal;
using pinvale::sim::TransferKind;

namespace {

// Lets a std::unique_ptr hand the array from pinvale_list_devices back to
// pinvale_free_device_list. unique_ptr calls its deleter only for a non-null pointer, so an empty
// list is never passed to it.
struct ListDeleter {
    void operator()(pinvale_device_info* list) const { pinvale_free_device_list(list); }
};
// Closes a handle through pinvale_close when its owning unique_ptr goes away, so a test that stops
// at a failed assertion still closes what it opened.
struct DeviceCloser {
    void operator()(pinvale_device* device) const { pinvale_close(device); }
};
using DeviceList = std::unique_ptr<pinvale_device_info, ListDeleter>;
using Device = std::unique_ptr<pinvale_device, DeviceCloser>;

// Adds helpers over the simulated bus fixture. Each test starts from the fixture's bus, which
// stays empty until the test attaches devices.
class CInterfaceTest : public SimulatedBusTest {
protected:
    // Attaches a device with the given ID, version, serial and bus location, leaving every other
    // field at its DeviceConfig default; std::nullopt gives it no serial. The returned reference
    // lets the test add faults afterwards.
    sim::SimulatedDevice& AttachFull(std::uint8_t id, std::uint8_t version, std::optional<std::string> serial,
                                     const char* location)
    {
        DeviceConfig config;
        config.id = id;
        config.version = version;
        config.serial = serial;
        config.busLocation = location;
        return bus.Attach(config);
    }

    // Opens by path and records a non-fatal failure along with the thread's error detail. It still
    // returns the wrapper, which is null after a failure, so callers check it themselves.
    Device OpenPath(const std::string& path)
    {
        pinvale_device* device = nullptr;
        EXPECT_EQ(pinvale_open_path(path.c_str(), &device), PINVALE_SUCCESS) << pinvale_last_error(nullptr);
        return Device(device);
    }

    // Hands the returned array to list before the count is checked, so the array is freed even
    // when the caller's assertion on the count fails. The result is the number of entries or, on
    // failure, an error code.
    int List(DeviceList& list)
    {
        pinvale_device_info* raw = nullptr;
        const int count = pinvale_list_devices(&raw);
        list.reset(raw);
        return count;
    }
};

} // namespace

TEST_F(CInterfaceTest, ListShowsEveryPinvaleDeviceAndWhyOneCannotBeOpened)
{
    // Paths follow the order of attachment, so this device is sim:0. A gap in the expected paths
    // marks an attached device that the list leaves out.
    AttachFull(3, 2, "A17", "1-1.2");
    DeviceConfig keyboard;
    keyboard.vendorId = 0x046D;
    // A different vendor ID makes sim:1 a device that is not a Pinvale one, so the list skips it.
    bus.Attach(keyboard);
    auto& denied = AttachPinvale(5);
    // An open fault with no refusal kind is listed as an access error.
    denied.Fault().open = true;
    auto& busy = AttachPinvale(6);
    busy.Fault().open = true;
    // Busy turns the same open fault into PINVALE_ERROR_BUSY.
    busy.Fault().openRefusal = OpenRefusal::Busy;
    AttachFull(7, 4, std::nullopt, "");
    auto& unknownIds = AttachPinvale(8);  // its IDs need an open, which fails: not shown
    // Config() gives a const reference, so the flag is changed in place after attaching.
    const_cast<DeviceConfig&>(unknownIds.Config()).idsKnownWithoutOpening = false;
    unknownIds.Fault().open = true;

    DeviceList list;
    // The four entries are sim:0, sim:2, sim:3 and sim:4. The keyboard at sim:1 and the device at
    // sim:5 are missing.
    ASSERT_EQ(List(list), 4);

    struct Expected {
        const char* path;
        int error;
        int id;
        int version;
        int length;
        const char* serial;
        const char* location;
    };
    // An entry that could not be opened carries -1 for ID and version, length 0 and empty strings.
    // A missing serial lists as an empty string rather than a null pointer, since EXPECT_STREQ
    // tells those apart.
    const Expected expected[] = {
        {"sim:0", PINVALE_SUCCESS, 3, 2, 9, "A17", "1-1.2"},
        {"sim:2", PINVALE_ERROR_ACCESS, -1, -1, 0, "", ""},
        {"sim:3", PINVALE_ERROR_BUSY, -1, -1, 0, "", ""},
        {"sim:4", PINVALE_SUCCESS, 7, 4, 9, "", ""},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const pinvale_device_info& entry = list.get()[i];
        const Expected& want = expected[i];
        EXPECT_STREQ(entry.path, want.path);
        EXPECT_EQ(entry.open_error, want.error) << want.path;
        EXPECT_EQ(entry.id, want.id) << want.path;
        EXPECT_EQ(entry.version, want.version) << want.path;
        EXPECT_EQ(entry.report_length, want.length) << want.path;
        EXPECT_STREQ(entry.serial, want.serial) << want.path;
        EXPECT_STREQ(entry.bus_location, want.location) << want.path;
        // The detail is non-empty exactly for the entries that carry an error code.
        EXPECT_EQ(entry.error_detail[0] != '\0', want.error != PINVALE_SUCCESS) << want.path;
    }
    // The second argument picks the device by its attach index, and index 1 is the keyboard.
    EXPECT_EQ(bus.CountCalls(HidOperation::Open, 1), 0u) << "a device whose IDs cannot match is never opened";
    // Listing asks sim:0 for its report length a single time.
    EXPECT_EQ(bus.CountCalls(HidOperation::GetFeatureLength, 0), 1u) << "the report length is asked once";
}

TEST_F(CInterfaceTest, ListedDeviceThatDoesNotAnswerShowsTheTransferFailure)
{
    // A report length of 8 is one byte short of the 9 the commands need. The entry is refused as
    // not supported but still shows the length it found.
    AttachPinvale(4, 8);
    // A refused get leaves the ID and version unread, so they stay -1. The report length of 9 is
    // known before any transfer and is still shown.
    AttachPinvale(5).Fault().get = true;
    DeviceList list;
    ASSERT_EQ(List(list), 2);
    EXPECT_EQ(list.get()[0].open_error, PINVALE_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(list.get()[0].report_length, 8);
    EXPECT_STREQ(list.get()[0].error_detail, "sim:0: feature report of 8 bytes, at least 9 needed");
    const pinvale_device_info& mute = list.get()[1];
    EXPECT_EQ(mute.open_error, PINVALE_ERROR_IO);
    EXPECT_EQ(mute.id, -1);
    EXPECT_EQ(mute.version, -1);
    EXPECT_EQ(mute.report_length, 9);
    EXPECT_STREQ(mute.error_detail, "sim:1: get feature report: the simulated device refused");
}

// With nothing attached, the count is 0 and no array comes back, so there is nothing to free.
TEST_F(CInterfaceTest, EmptyListIsNoErrorAndNoArray)
{
    DeviceList list;
    EXPECT_EQ(List(list), 0);
    EXPECT_EQ(list.get(), nullptr);
}

TEST_F(CInterfaceTest, OpenByIdTakesTheFirstWithThatIdAndExplainsWhatItFoundNot)
{
    // sim:0 has ID 2, but it cannot be opened, so its ID stays unknown while the fault lasts.
    auto& denied = AttachPinvale(2);
    denied.Fault().open = true;
    AttachPinvale(3);
    AttachPinvale(7);
    struct Case {
        int id;
        int code;
        const char* path;
        const char* detailPart;
    };
    // PINVALE_ANY_ID skips the unopenable sim:0 and takes sim:1. The values -1 and 256 fall
    // outside the range of a byte.
    const Case cases[] = {
        {PINVALE_ANY_ID, PINVALE_SUCCESS, "sim:1", ""},
        {7, PINVALE_SUCCESS, "sim:2", ""},
        // A device that may be the one asked for but could not be opened
        // explains the failure better than "not found".
        {9, PINVALE_ERROR_ACCESS, nullptr, "sim:0: open: permission denied"},
        {-1, PINVALE_ERROR_INVALID_PARAM, nullptr, "ID -1"},
        {256, PINVALE_ERROR_INVALID_PARAM, nullptr, "ID 256"},
    };
    for (const Case& c : cases) {
        // A non-null value in the out parameter shows whether a failed open writes null into it
        // instead of leaving it as it was.
        pinvale_device* raw = reinterpret_cast<pinvale_device*>(&denied);  // must be overwritten
        EXPECT_EQ(pinvale_open(c.id, &raw), c.code) << c.id;
        // Taking ownership of the handle at once closes it even if an assertion below returns
        // early.
        Device device(raw);
        if (c.path != nullptr) {
            ASSERT_NE(device, nullptr);
            EXPECT_STREQ(pinvale_device_path(device.get()), c.path);
        } else {
            EXPECT_EQ(device, nullptr) << c.id;
            // Only part of the detail is matched, since the message may carry more text around it.
            EXPECT_NE(std::strstr(pinvale_last_error(nullptr), c.detailPart), nullptr)
                << c.id << ": " << pinvale_last_error(nullptr);
        }
    }
    // Once sim:0 opens, it reads as ID 2. No device can then be ID 9, so the plain not-found
    // message comes back.
    denied.Fault().open = false;
    pinvale_device* raw = nullptr;
    EXPECT_EQ(pinvale_open(9, &raw), PINVALE_ERROR_NOT_FOUND);
    EXPECT_STREQ(pinvale_last_error(nullptr), "no Pinvale device with ID 9 is attached");
}

// A program on the simulated library that attached and described no device
// learns where the devices come from.
TEST_F(CInterfaceTest, AnEmptySimulatedBusSaysHowToFillIt)
{
    pinvale_device* raw = nullptr;
    EXPECT_EQ(pinvale_open(PINVALE_ANY_ID, &raw), PINVALE_ERROR_NOT_FOUND);
    EXPECT_STREQ(pinvale_last_error(nullptr), "no Pinvale device is attached (the simulated bus is empty: describe "
                                              "its devices in PINVALE_SIM_DEVICES, such as PINVALE_SIM_DEVICES=id=1)");
    // With a device attached, the hint about PINVALE_SIM_DEVICES no longer appears; the message
    // names only the ID that was looked for.
    AttachPinvale(3);
    EXPECT_EQ(pinvale_open(9, &raw), PINVALE_ERROR_NOT_FOUND);
    EXPECT_STREQ(pinvale_last_error(nullptr), "no Pinvale device with ID 9 is attached");
}

TEST_F(CInterfaceTest, OpenByPathReachesThatDeviceOrSaysWhyNot)
{
    AttachPinvale(3);
    // Two devices with ID 3 make sim:0 and sim:1 differ only by path.
    AttachPinvale(3);
    DeviceConfig other;
    other.product = "Other";
    // A different product name makes sim:2 a device that is not a Pinvale one.
    bus.Attach(other);
    auto& denied = AttachPinvale(4);
    denied.Fault().open = true;
    denied.Fault().openRefusal = OpenRefusal::Busy;
    // sim:4 opens, but its 8-byte report is too short.
    AttachPinvale(5, 8);

    Device second = OpenPath("sim:1");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(pinvale_write(second.get(), 1, 1), PINVALE_SUCCESS);
    // TransfersOf takes the attach index. One transfer on index 1 and none on index 0 show that
    // the path reached the second device.
    EXPECT_EQ(bus.TransfersOf(1).size(), 1u) << "the write must reach the second of two devices with ID 3";
    EXPECT_TRUE(bus.TransfersOf(0).empty());

    struct Case {
        const char* path;
        int code;
        const char* detail;
    };
    const Case cases[] = {
        {"sim:2", PINVALE_ERROR_NOT_FOUND, "sim:2 is not a Pinvale device"},
        {"sim:3", PINVALE_ERROR_BUSY, "sim:3: open: the device is busy"},
        {"sim:4", PINVALE_ERROR_NOT_SUPPORTED, "sim:4: feature report of 8 bytes, at least 9 needed"},
        {"sim:9", PINVALE_ERROR_NOT_FOUND, "sim:9: open: no such device"},
        {"", PINVALE_ERROR_INVALID_PARAM, "no path given"},
    };
    // Each failure leaves the out parameter null and a detail naming the path and the step that
    // failed. sim:9 does not exist, so it fails at the open itself.
    for (const Case& c : cases) {
        pinvale_device* raw = nullptr;
        EXPECT_EQ(pinvale_open_path(c.path, &raw), c.code) << c.path;
        EXPECT_EQ(raw, nullptr);
        EXPECT_STREQ(pinvale_last_error(nullptr), c.detail);
    }
    // A null path with a null out parameter is still reported as a parameter error.
    EXPECT_EQ(pinvale_open_path(nullptr, nullptr), PINVALE_ERROR_INVALID_PARAM);
}

TEST_F(CInterfaceTest, EachCommandSendsItsReport)
{
    // A 12-byte report shows that commands fill the device's whole length, not a fixed 9 bytes.
    auto& simulated = AttachPinvale(1, 12);
    Device device = OpenPath("sim:0");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(pinvale_report_length(device.get()), 12);
    struct Case {
        const char* name;
        std::function<int(pinvale_device*)> call;
        std::vector<std::uint8_t> head;  // bytes 0 to 3 of the one set report
    };
    // Byte 0 is report ID 0, byte 1 the command, and bytes 2 and 3 its arguments. Write sends data
    // then mask; the other commands send one argument or none, and the remaining bytes are zero.
    const Case cases[] = {
        {"write", [](auto* d) { return pinvale_write(d, 0x09, 0x0B); }, {0, CMD_WRITE_DATA, 0x09, 0x0B}},
        {"direction", [](auto* d) { return pinvale_set_direction(d, 0x07); }, {0, CMD_SET_DIRECTION, 0x07, 0}},
        {"mode", [](auto* d) { return pinvale_set_read_mode(d, PINVALE_MODE_D2A2); }, {0, CMD_MODE_D2A2, 0, 0}},
        {"write id", [](auto* d) { return pinvale_write_id(d, 255); }, {0, CMD_WRITE_ID, 255, 0}},
    };
    for (const Case& c : cases) {
        // Clearing the logs each time makes the single transfer checked below the one this command
        // sent.
        bus.ClearLogs();
        EXPECT_EQ(c.call(device.get()), PINVALE_SUCCESS) << c.name;
        ASSERT_EQ(bus.Transfers().size(), 1u) << c.name;
        EXPECT_EQ(bus.Transfers()[0].kind, TransferKind::Set) << c.name;
        EXPECT_EQ(bus.Transfers()[0].bytes.size(), 12u) << c.name;
        EXPECT_EQ(Heads(bus.Transfers(), 4)[0], c.head) << c.name;
        // A success leaves the handle's detail empty.
        EXPECT_STREQ(pinvale_last_error(device.get()), "") << c.name;
    }
    // The write-ID command really changed the simulated firmware, and read_id returns the new
    // value directly.
    EXPECT_EQ(simulated.Firmware().Id(), 255);
    EXPECT_EQ(pinvale_read_id(device.get()), 255);
    // The version read returns the firmware's current value, 200, so it is asked from the device
    // rather than kept from the open.
    simulated.Firmware().SetVersion(200);
    EXPECT_EQ(pinvale_read_version(device.get()), 200);
}

TEST_F(CInterfaceTest, StateReadReturnsModeLinesAndAnalogValues)
{
    auto& simulated = AttachPinvale();
    simulated.Firmware().SetMode(CMD_MODE_D1A3);
    simulated.Firmware().SetExternalLevels(0x09);
    // Firmware analog slots 0, 1 and 2 come out as adc0, adc2 and adc3 in this mode. 0xFFFF and
    // 0x8001 check that the top bit of each 16-bit value survives.
    simulated.Firmware().SetAnalog(0, 0x0123);
    simulated.Firmware().SetAnalog(1, 0xFFFF);
    simulated.Firmware().SetAnalog(2, 0x8001);
    Device device = OpenPath("sim:0");
    ASSERT_NE(device, nullptr);
    pinvale_state state{};
    ASSERT_EQ(pinvale_read_state(device.get(), &state), PINVALE_SUCCESS);
    EXPECT_EQ(state.mode, PINVALE_MODE_D1A3);
    EXPECT_EQ(state.lines, 0x01);  // PB5 feeds ADC0 in this mode: its level reads 0
    EXPECT_EQ(state.adc0, 0x0123);
    EXPECT_EQ(state.adc2, 0xFFFF);
    EXPECT_EQ(state.adc3, 0x8001);
}

TEST_F(CInterfaceTest, RawReportsPassWholeAndOnlyAtTheDevicesLength)
{
    auto& simulated = AttachPinvale(4, 10);
    Device device = OpenPath("sim:0");
    ASSERT_NE(device, nullptr);
    // Byte 0 is the report ID and byte 1 the command; the rest stays zero.
    unsigned char report[10] = {0, CMD_SET_DIRECTION, 0x0F};
    // A raw report must be exactly the device's length. Here 9 bytes against 10 is refused, and
    // nothing goes out.
    EXPECT_EQ(pinvale_set_report(device.get(), report, 9), PINVALE_ERROR_INVALID_PARAM);
    EXPECT_STREQ(pinvale_last_error(device.get()), "report of 9 bytes, the device's has 10");
    EXPECT_TRUE(bus.Transfers().empty());
    ASSERT_EQ(pinvale_set_report(device.get(), report, 10), PINVALE_SUCCESS);
    EXPECT_EQ(simulated.Firmware().Directions(), 0x0F);

    // A raw read-ID request followed by a raw get returns the ID, 4, at VALUE_OFFSET. Filling the
    // buffer with 0xEE first shows that the get overwrote it, report ID included.
    report[1] = CMD_READ_ID;
    ASSERT_EQ(pinvale_set_report(device.get(), report, 10), PINVALE_SUCCESS);
    std::memset(report, 0xEE, sizeof report);
    ASSERT_EQ(pinvale_get_report(device.get(), report, 10), PINVALE_SUCCESS);
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(report[VALUE_OFFSET], 4);
}

TEST_F(CInterfaceTest, CallbackSeesEveryReportWithItsResult)
{
    auto& simulated = AttachPinvale(6);
    Device device = OpenPath("sim:0");
    ASSERT_NE(device, nullptr);
    struct Seen {
        int kind;
        std::vector<std::uint8_t> bytes;
        int result;
    };
    std::vector<Seen> seen;
    // A lambda with no captures converts to the C function pointer type. The context pointer
    // carries the vector it fills, and the report bytes are copied out into each record.
    auto record = [](void* context, int kind, const unsigned char* report, int length, int result) {
        static_cast<std::vector<Seen>*>(context)->push_back({kind, {report, report + length}, result});
    };
    ASSERT_EQ(pinvale_set_report_callback(device.get(), record, &seen), PINVALE_SUCCESS);
    // read_id sends a set and then a get, which gives the first two records.
    EXPECT_EQ(pinvale_read_id(device.get()), 6);
    simulated.Fault().set = true;
    // With sets failing, the write gives one record. Its result is the I/O error, and its bytes
    // are the whole 9-byte report.
    EXPECT_EQ(pinvale_write(device.get(), 1, 1), PINVALE_ERROR_IO);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, PINVALE_REPORT_SET);
    EXPECT_EQ(seen[0].bytes[1], CMD_READ_ID);
    EXPECT_EQ(seen[1].kind, PINVALE_REPORT_GET);
    EXPECT_EQ(seen[1].bytes[2], 6);
    EXPECT_EQ(seen[2].result, PINVALE_ERROR_IO);
    EXPECT_EQ(seen[2].bytes.size(), 9u);

    // Passing a null callback removes it, so the next read adds no record.
    ASSERT_EQ(pinvale_set_report_callback(device.get(), nullptr, nullptr), PINVALE_SUCCESS);
    pinvale_read_id(device.get());
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(CInterfaceTest, FailuresOfAnOpenDeviceCarryTheirCodeAndDetail)
{
    auto& simulated = AttachPinvale(5);
    Device device = OpenPath("sim:0");
    ASSERT_NE(device, nullptr);
    pinvale_state state{};
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* detail;
    };
    pinvale_device* d = device.get();
    // The ranges follow the detail texts: data, mask and directions are 4-bit values from 0 to 15,
    // read modes run from 64 to 67 (0x44 is 68), and IDs from 0 to 255.
    const Case invalid[] = {
        {"data", [&] { return pinvale_write(d, 16, 1); }, "data 16 is not from 0 to 15"},
        {"mask", [&] { return pinvale_write(d, 1, -1); }, "mask -1 is not from 0 to 15"},
        {"dir", [&] { return pinvale_set_direction(d, 0x10); }, "directions 16 is not from 0 to 15"},
        {"mode", [&] { return pinvale_set_read_mode(d, 0x44); }, "read mode 68 is not from 64 to 67"},
        {"id", [&] { return pinvale_write_id(d, 256); }, "ID 256 is not from 0 to 255"},
        {"state", [&] { return pinvale_read_state(d, nullptr); }, "no place for the state"},
        {"raw", [&] { return pinvale_get_report(d, nullptr, 9); }, "no report buffer"},
    };
    for (const Case& c : invalid) {
        EXPECT_EQ(c.call(), PINVALE_ERROR_INVALID_PARAM) << c.name;
        EXPECT_STREQ(pinvale_last_error(d), c.detail) << c.name;
    }
    // Opening sends no reports, so an empty log shows that none of the refused calls sent one.
    EXPECT_TRUE(bus.Transfers().empty()) << "a refused argument sends nothing";

    simulated.Fault().get = true;
    EXPECT_EQ(pinvale_read_state(device.get(), &state), PINVALE_ERROR_IO);
    EXPECT_STREQ(pinvale_last_error(device.get()), "sim:0: get feature report: the simulated device refused");
    simulated.Fault().get = false;
    // With gets working again, the version reads as 1, and the success empties the detail.
    EXPECT_EQ(pinvale_read_version(device.get()), 1);
    EXPECT_STREQ(pinvale_last_error(device.get()), "") << "a success clears the detail";

    // After the unplug, every command fails with PINVALE_ERROR_NO_DEVICE. rfind at position 0
    // checks that the detail starts with the path.
    simulated.Unplug();
    const std::function<int()> commands[] = {
        [&] { return pinvale_write(device.get(), 1, 1); },
        [&] { return pinvale_set_direction(device.get(), 1); },
        [&] { return pinvale_set_read_mode(device.get(), PINVALE_MODE_D4A0); },
        [&] { return pinvale_read_state(device.get(), &state); },
        [&] { return pinvale_read_id(device.get()); },
        [&] { return pinvale_write_id(device.get(), 1); },
        [&] { return pinvale_read_version(device.get()); },
    };
    for (const auto& command : commands) {
        EXPECT_EQ(command(), PINVALE_ERROR_NO_DEVICE);
        const std::string detail = pinvale_last_error(device.get());
        EXPECT_EQ(detail.rfind("sim:0: ", 0), 0u) << detail;
        EXPECT_NE(detail.find("the device is gone"), std::string::npos) << detail;
    }
}

TEST_F(CInterfaceTest, ValueIsNotTrustedWhenItsSetFailed)
{
    auto& simulated = AttachPinvale(7);
    Device device = OpenPath("sim:0");
    ASSERT_NE(device, nullptr);
    // The set of the ID request fails, while gets still work.
    simulated.Fault().set = true;
    bus.ClearLogs();
    EXPECT_EQ(pinvale_read_id(device.get()), PINVALE_ERROR_IO);
    // The library still performs the get, and it succeeds, yet read_id returns the I/O error. A
    // reply to a request the device may not have received is not taken as the ID.
    ASSERT_EQ(bus.Transfers().size(), 2u) << "the get follows a failed set";
    EXPECT_TRUE(bus.Transfers()[1].succeeded);
}

// The value reply that a refused get left in the device answers no later
// state read, of this handle or another.
TEST_F(CInterfaceTest, FailedGetOfAValueRequestLeavesNoReplyForTheNextRead)
{
    auto& simulated = AttachPinvale(5);
    simulated.Firmware().SetExternalLevels(0x0F);
    Device device = OpenPath("sim:0");
    Device other = OpenPath("sim:0");
    ASSERT_NE(device, nullptr);
    ASSERT_NE(other, nullptr);
    // Exactly one get is refused: the one answering the version request on the first handle.
    simulated.Fault().getsRefused = 1;
    EXPECT_EQ(pinvale_read_version(device.get()), PINVALE_ERROR_IO);
    EXPECT_STREQ(pinvale_last_error(device.get()), "sim:0: get feature report: the simulated device refused")
        << "the first failure is the one reported";
    pinvale_state state{};
    // The second handle reads the real lines, 0x0F, and not the version reply left in the device.
    ASSERT_EQ(pinvale_read_state(other.get(), &state), PINVALE_SUCCESS);
    EXPECT_EQ(state.lines, 0x0F);
}

TEST_F(CInterfaceTest, NullHandleIsRefusedWithADetailForTheThread)
{
    unsigned char report[9] = {};
    pinvale_state state{};
    // Every entry point refuses a null handle or missing out pointer with
    // PINVALE_ERROR_INVALID_PARAM. This includes report_length, and list_devices when given no
    // place for the list.
    const std::function<int()> calls[] = {
        [] { return pinvale_write(nullptr, 0, 0); },
        [] { return pinvale_set_direction(nullptr, 0); },
        [] { return pinvale_set_read_mode(nullptr, PINVALE_MODE_D4A0); },
        [&] { return pinvale_read_state(nullptr, &state); },
        [] { return pinvale_read_id(nullptr); },
        [] { return pinvale_write_id(nullptr, 0); },
        [] { return pinvale_read_version(nullptr); },
        [&] { return pinvale_set_report(nullptr, report, 9); },
        [&] { return pinvale_get_report(nullptr, report, 9); },
        [] { return pinvale_report_length(nullptr); },
        [] { return pinvale_set_report_callback(nullptr, nullptr, nullptr); },
        [] { return pinvale_list_devices(nullptr); },
    };
    for (const auto& call : calls) {
        pinvale_device_info* none = nullptr;
        // Listing the empty bus succeeds and clears this thread's detail, so each call is checked
        // for setting its own.
        ASSERT_EQ(pinvale_list_devices(&none), 0);  // a success clears the thread's detail
        ASSERT_STREQ(pinvale_last_error(nullptr), "");
        EXPECT_EQ(call(), PINVALE_ERROR_INVALID_PARAM);
        EXPECT_STRNE(pinvale_last_error(nullptr), "");
    }
    // Close and free accept null and return nothing to check.
    pinvale_close(nullptr);
    pinvale_free_device_list(nullptr);
}

TEST_F(CInterfaceTest, UnreadableDeviceListFailsListAndBothOpensWithTheReason)
{
    AttachPinvale();
    // The failure is set after attaching, so even a bus with a device cannot be listed.
    bus.SetEnumerationFailure("PINVALE_SIM_DEVICES: 'x' is not a device");
    const std::function<int()> calls[] = {
        [] {
            pinvale_device_info* list = nullptr;
            return pinvale_list_devices(&list);
        },
        [] {
            pinvale_device* device = nullptr;
            return pinvale_open(PINVALE_ANY_ID, &device);
        },
        [] {
            pinvale_device* device = nullptr;
            return pinvale_open_path("sim:0", &device);
        },
    };
    for (const auto& call : calls) {
        // Listing and both kinds of open fail at the listing step with the same code, and the
        // reason is prefixed with "listing HID devices: ".
        EXPECT_EQ(call(), PINVALE_ERROR_SYSTEM);
        EXPECT_STREQ(pinvale_last_error(nullptr), "listing HID devices: PINVALE_SIM_DEVICES: 'x' is not a device");
    }
    // Opening by path also lists first, so no open reaches the bus.
    EXPECT_EQ(bus.CountCalls(HidOperation::Open), 0u);
}

TEST_F(CInterfaceTest, OutOfMemoryBelowIsACodeAndLeavesNothingOpen)
{
    // Running out of memory while reading the device's capabilities surfaces as
    // PINVALE_ERROR_NO_MEM, and neither out parameter is set.
    AttachPinvale().Fault().capabilitiesOutOfMemory = true;
    pinvale_device* device = nullptr;
    EXPECT_EQ(pinvale_open(PINVALE_ANY_ID, &device), PINVALE_ERROR_NO_MEM);
    EXPECT_EQ(device, nullptr);
    pinvale_device_info* list = nullptr;
    EXPECT_EQ(pinvale_list_devices(&list), PINVALE_ERROR_NO_MEM);
    EXPECT_EQ(list, nullptr);
}

TEST(CInterfaceErrors, EveryCodeHasItsOwnNameAndText)
{
    const int codes[] = {PINVALE_SUCCESS, PINVALE_ERROR_NOT_FOUND, PINVALE_ERROR_ACCESS, PINVALE_ERROR_BUSY,
                         PINVALE_ERROR_NO_DEVICE, PINVALE_ERROR_IO, PINVALE_ERROR_INVALID_PARAM,
                         PINVALE_ERROR_NO_MEM, PINVALE_ERROR_SYSTEM, PINVALE_ERROR_NOT_SUPPORTED};
    // Sets keep only distinct strings, so matching sizes show that no two codes share a name or a
    // text.
    std::set<std::string> names;
    std::set<std::string> texts;
    for (const int code : codes) {
        names.insert(pinvale_error_name(code));
        texts.insert(pinvale_error_text(code));
    }
    EXPECT_EQ(names.size(), std::size(codes));
    EXPECT_EQ(texts.size(), std::size(codes));
    EXPECT_STREQ(pinvale_error_name(PINVALE_ERROR_ACCESS), "PINVALE_ERROR_ACCESS");
    // -100 and 1 are treated as values outside the listed codes, and they get the unknown name and
    // text.
    EXPECT_STREQ(pinvale_error_name(-100), "PINVALE_ERROR_UNKNOWN");
    EXPECT_STREQ(pinvale_error_text(1), "unknown error");
}
