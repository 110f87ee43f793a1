// The error detail of every function of the C interface: a success leaves ""
// in the detail the function writes (the handle's, or the thread's where it
// has no handle), and the functions that report no code change neither.
#include "SimulatedBusFixture.h"

#include "pinvale.h"

#include <functional>
#include <string>

namespace {

// Attaches a device too short to use at sim:0 and one with ID 7 at sim:1, and opens two handles on
// sim:1: device for the calls under test and spare, which the close case may close without
// breaking the others.
class ErrorDetailTest : public SimulatedBusTest {
protected:
    void SetUp() override
    {
        SimulatedBusTest::SetUp();
        AttachPinvale(0, 1);  // too short to use: a list or open passes over it with a detail
        AttachPinvale(7);
        ASSERT_EQ(pinvale_open_path("sim:1", &device), PINVALE_SUCCESS);
        ASSERT_EQ(pinvale_open_path("sim:1", &spare), PINVALE_SUCCESS);
    }
    // spare may already be closed and set to nullptr by a test; closing nullptr is accepted, as
    // the last test shows.
    void TearDown() override
    {
        pinvale_close(device);
        pinvale_close(spare);
        SimulatedBusTest::TearDown();
    }

    // Leaves a failure's words in the handle's detail and in the thread's.
    void FailBoth()
    {
        // The write's argument 99 is rejected and fills the handle's detail; open with -1 has no
        // handle and fills the thread's.
        ASSERT_EQ(pinvale_write(device, 99, 0), PINVALE_ERROR_INVALID_PARAM);
        ASSERT_EQ(pinvale_open(-1, &scratch), PINVALE_ERROR_INVALID_PARAM);
        // The texts are copied into strings so that later comparisons see them as they were at
        // this point.
        handleDetail = pinvale_last_error(device);
        threadDetail = pinvale_last_error(nullptr);
        ASSERT_NE(handleDetail, "");
        ASSERT_NE(threadDetail, "");
    }

    struct Call {
        const char* name;
        std::function<int()> call;
    };

    pinvale_device* device = nullptr;
    pinvale_device* spare = nullptr;
    pinvale_device* scratch = nullptr;
    std::string handleDetail;
    std::string threadDetail;
    // 9 bytes, the least report length a device may have.
    unsigned char report[9] = {};
    pinvale_state state{};
};

// Every successful handle call must empty that handle's detail and leave the thread's as it was.
TEST_F(ErrorDetailTest, SuccessOnAHandleEmptiesItsDetailOnly)
{
    const Call calls[] = {
        {"write", [&] { return pinvale_write(device, 1, PINVALE_ALL_LINES); }},
        {"set_direction", [&] { return pinvale_set_direction(device, 0x0F); }},
        {"set_read_mode", [&] { return pinvale_set_read_mode(device, PINVALE_MODE_D2A2); }},
        {"read_state", [&] { return pinvale_read_state(device, &state); }},
        {"read_id", [&] { return pinvale_read_id(device); }},
        {"write_id", [&] { return pinvale_write_id(device, 7); }},
        {"read_version", [&] { return pinvale_read_version(device); }},
        {"set_report", [&] { return pinvale_set_report(device, report, 9); }},
        {"get_report", [&] { return pinvale_get_report(device, report, 9); }},
        {"report_length", [&] { return pinvale_report_length(device); }},
        {"set_report_callback", [&] { return pinvale_set_report_callback(device, nullptr, nullptr); }},
    };
    for (const Call& c : calls) {
        FailBoth();
        // EXPECT_GE, not equality with PINVALE_SUCCESS: read_id, read_version and report_length
        // return a value on success.
        EXPECT_GE(c.call(), 0) << c.name << ": " << pinvale_last_error(device);
        EXPECT_STREQ(pinvale_last_error(device), "") << c.name;
        EXPECT_EQ(pinvale_last_error(nullptr), threadDetail) << c.name << " keeps the thread's detail";
    }
}

// A successful list or open must empty the thread's detail and leave the handle's untouched.
TEST_F(ErrorDetailTest, SuccessfulListOrOpenEmptiesTheThreadsDetail)
{
    pinvale_device_info* list = nullptr;
    const Call calls[] = {
        {"list_devices", [&] { return pinvale_list_devices(&list); }},
        {"open any", [&] { return pinvale_open(PINVALE_ANY_ID, &scratch); }},
        {"open 7", [&] { return pinvale_open(7, &scratch); }},
        {"open_path", [&] { return pinvale_open_path("sim:1", &scratch); }},
    };
    for (const Call& c : calls) {
        FailBoth();
        EXPECT_GE(c.call(), 0) << c.name << ": " << pinvale_last_error(nullptr);
        EXPECT_STREQ(pinvale_last_error(nullptr), "") << c.name;
        EXPECT_EQ(pinvale_last_error(device), handleDetail) << c.name << " keeps the handle's detail";
        // After list_devices, scratch is still null; each opened handle is closed before the next
        // case.
        pinvale_close(scratch);
        scratch = nullptr;
    }
    // The device passed over keeps its words in its entry.
    ASSERT_NE(list, nullptr);
    // The list still names the short device at sim:0, with its code and detail kept in its own
    // entry.
    EXPECT_EQ(list[0].open_error, PINVALE_ERROR_NOT_SUPPORTED);
    EXPECT_STREQ(list[0].error_detail, "sim:0: feature report of 1 bytes, at least 9 needed");
    pinvale_free_device_list(list);
}

// Calls that return no error code must leave both details as FailBoth left them, including
// last_error reading a detail without clearing it.
TEST_F(ErrorDetailTest, FunctionsWithoutACodeChangeNeitherDetail)
{
    const Call calls[] = {
        {"close", [&] { pinvale_close(spare); spare = nullptr; return 0; }},
        {"close NULL", [] { pinvale_close(nullptr); return 0; }},
        {"free_device_list NULL", [] { pinvale_free_device_list(nullptr); return 0; }},
        {"device_path", [&] { return pinvale_device_path(device)[0] == 's' ? 0 : -1; }},
        {"device_path NULL", [] { return pinvale_device_path(nullptr)[0] == '\0' ? 0 : -1; }},
        {"error_name", [] { return pinvale_error_name(PINVALE_ERROR_IO)[0] == 'P' ? 0 : -1; }},
        {"error_text", [] { return pinvale_error_text(PINVALE_ERROR_IO)[0] != '\0' ? 0 : -1; }},
        {"library_version", [] { return pinvale_library_version()[0] != '\0' ? 0 : -1; }},
        {"last_error", [&] { return pinvale_last_error(device)[0] != '\0' ? 0 : -1; }},
    };
    for (const Call& c : calls) {
        FailBoth();
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(pinvale_last_error(device), handleDetail) << c.name;
        EXPECT_EQ(pinvale_last_error(nullptr), threadDetail) << c.name;
    }
}

} // namespace
