// Faults on the wire, through the real kernel: a device that stalls, answers
// late, answers short or leaves the bus in the middle of an exchange. Every
// way in (the class, the C interface, the tool) reports a failure, never a
// value, within the kernel's 5 s control time-out and a margin, leaves no
// descriptor or thread behind, and works again once the device is back.
#include "VirtualUsbDevice.h"

#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "pinvale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <string>
#include <utility>

using namespace pinvale::e2e;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int DEVICE_ID = 7;
constexpr int LINE_LEVELS = 9;  // PB5 and PB0 pulled high
// The kernel's control time-out is 5 s; the emulated VM adds its own slowness.
constexpr auto FAILURE_BOUND = std::chrono::milliseconds(7500);

enum class Access { Class, CInterface, Tool };
enum class Call { Write, Read, ReadId, ReadLoop };

struct FaultCase {
    const char* name;
    const char* fault;
    Call call;
    bool fails;  // false: the call succeeds late, with the right value
    bool gone;   // the device leaves the bus and is plugged in again
};

const FaultCase CASES[] = {
    {"StallOfASet", "stall set", Call::Write, true, false},
    {"StallOfAGet", "stall get", Call::Read, true, false},
    {"ShortAnswer", "short get 4", Call::Read, true, false},
    {"LateAnswerWithinTheTimeOut", "delay get 4900", Call::Read, false, false},
    // A whole second past the time-out: the emulated kernel's timer can fire
    // a few hundred milliseconds late, and an answer that comes before the
    // host gave up is, rightly, a success.
    {"LateAnswerPastTheTimeOut", "delay get 6000", Call::Read, true, false},
    {"LateSetPastTheTimeOut", "delay set 6000", Call::Write, true, false},
    {"StallOfAValueRequestsGet", "stall get", Call::ReadId, true, false},
    {"GoneBetweenSetAndGet", "detach get", Call::ReadId, true, true},
    {"GoneInTheMiddleOfALoop", "detach control 50", Call::ReadLoop, true, true},
};

// What one call gave: success, the value it read (line levels or ID), and the
// C interface's code or the tool's output.
struct Outcome {
    bool ok = false;
    int value = -1;
    int code = 0;
    std::string output;
    // A state read on the same handle right after the call: whether it
    // worked, and the C interface's code for it.
    bool nextOk = false;
    int nextCode = 0;
    int nextValue = -1;
};

int ThreadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return count;
}

std::unique_ptr<VirtualUsbDevice> PlugFaultyDevice()
{
    auto device = std::make_unique<VirtualUsbDevice>(
        DeviceOptions{.port = 9, .id = DEVICE_ID, .version = 3, .externalLevels = LINE_LEVELS, .faults = true});
    EXPECT_TRUE(device->Ready()) << "no hidraw node for the faulty device";
    return device;
}

Outcome ClassCall(CMorvikPinvale& device, Call call)
{
    Outcome outcome;
    unsigned char success = 0;
    switch (call) {
    case Call::Write: outcome.ok = device.Write(0, 0) != 0; break;
    case Call::Read:
        outcome.value = device.Read(&success);
        outcome.ok = success != 0;
        break;
    case Call::ReadId: {
        std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()), 0);
        report[pinvale::COMMAND_OFFSET] = pinvale::CMD_READ_ID;
        outcome.ok = device.WriteRAW(report.data()) != 0 && device.ReadRAW(report.data()) != 0;
        outcome.value = report[pinvale::VALUE_OFFSET];
        break;
    }
    case Call::ReadLoop:
        outcome.ok = true;
        for (int i = 0; i < 200 && outcome.ok; ++i) {
            outcome.value = device.Read(&success);
            outcome.ok = success != 0;
        }
        break;
    }
    return outcome;
}

Outcome CCall(pinvale_device* device, Call call)
{
    Outcome outcome;
    pinvale_state state{};
    switch (call) {
    case Call::Write: outcome.code = pinvale_write(device, 0, 0); break;
    case Call::Read:
        outcome.code = pinvale_read_state(device, &state);
        outcome.value = state.lines;
        break;
    case Call::ReadId:
        outcome.code = pinvale_read_id(device);
        outcome.value = outcome.code;
        break;
    case Call::ReadLoop:
        for (int i = 0; i < 200 && outcome.code == 0; ++i) {
            outcome.code = pinvale_read_state(device, &state);
            outcome.value = state.lines;
        }
        break;
    }
    outcome.ok = outcome.code >= 0;
    return outcome;
}

// The tool beside the test, with these arguments: its exit status and what
// it printed on both streams.
std::pair<int, std::string> RunTool(const std::string& arguments)
{
    const std::string program = DeviceProgramPath();
    const std::string command = program.substr(0, program.rfind('/') + 1) + "pinvale " + arguments + " 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
        status = pclose(pipe);
    }
    return {status, output};
}

Outcome ToolCall(Call call)
{
    static const char* const COMMANDS[] = {"dir 0", "read", "id", "bench --count 100"};
    const auto [status, output] = RunTool("--id " + std::to_string(DEVICE_ID) + " " + COMMANDS[static_cast<int>(call)]);
    Outcome outcome;
    outcome.ok = status == 0;
    outcome.output = output;
    return outcome;
}

// The value a call that worked must have read.
int RightValue(Call call)
{
    return call == Call::ReadId ? DEVICE_ID : call == Call::Write ? -1 : LINE_LEVELS;
}

class FaultOnTheWire : public testing::TestWithParam<std::tuple<Access, FaultCase>> {
protected:
    Access access() const { return std::get<0>(GetParam()); }
    const FaultCase& fault() const { return std::get<1>(GetParam()); }

    // The call, on a device opened for it and closed after it, with `fault`
    // armed once the device is open (the tool's search reads the ID first:
    // one set and one get pass). Leaves no descriptor and no thread behind.
    Outcome CallOnce(Call call, const VirtualUsbDevice& device, const std::string& fault = {})
    {
        auto arm = [&](const std::string& line) {
            if (!fault.empty()) {
                EXPECT_TRUE(device.Inject(line));
            }
        };
        if (access() == Access::Tool) {
            arm(fault + " after 1");
            return ToolCall(call);
        }
        const int descriptors = OpenDescriptorCount();
        Outcome outcome;
        if (access() == Access::Class) {
            CMorvikPinvale opened;
            EXPECT_NE(opened.Initialize(DEVICE_ID), 0);
            arm(fault);
            outcome = ClassCall(opened, call);
            const Outcome next = ClassCall(opened, Call::Read);
            outcome.nextOk = next.ok;
            outcome.nextValue = next.value;
        } else {
            pinvale_device* opened = nullptr;
            EXPECT_EQ(pinvale_open(DEVICE_ID, &opened), 0);
            arm(fault);
            outcome = CCall(opened, call);
            const Outcome next = CCall(opened, Call::Read);
            outcome.nextOk = next.ok;
            outcome.nextCode = next.code;
            outcome.nextValue = next.value;
            pinvale_close(opened);
        }
        EXPECT_EQ(OpenDescriptorCount(), descriptors) << DescribeOpenDescriptors();
        EXPECT_EQ(ThreadCount(), 1);
        return outcome;
    }
};

TEST_P(FaultOnTheWire, FailsWithinTheTimeOutAndRecovers)
{
    auto device = PlugFaultyDevice();
    ASSERT_TRUE(device->Ready());
    const auto start = Clock::now();
    const Outcome faulty = CallOnce(fault().call, *device, fault().fault);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("fault-time %s: %lld ms\n", testing::UnitTest::GetInstance()->current_test_info()->name(),
                static_cast<long long>(took.count()));

    EXPECT_LT(took, FAILURE_BOUND);
    if (fault().fails) {
        EXPECT_FALSE(faulty.ok) << "a value was reported: " << faulty.value << faulty.output;
        // A device that left in the middle of a transfer shows as a failed
        // transfer (the kernel's time-out) or as gone; the next call on
        // the handle says it is gone. Any other fault leaves the handle working.
        if (access() == Access::CInterface && fault().gone) {
            EXPECT_TRUE(faulty.code == PINVALE_ERROR_IO || faulty.code == PINVALE_ERROR_NO_DEVICE) << faulty.code;
            EXPECT_EQ(faulty.nextCode, PINVALE_ERROR_NO_DEVICE);
        } else if (access() == Access::CInterface) {
            EXPECT_EQ(faulty.code, PINVALE_ERROR_IO);
        }
        if (access() != Access::Tool) {
            EXPECT_EQ(faulty.nextOk, !fault().gone);
            // Not a value reply left waiting by a failed value request.
            if (!fault().gone) {
                EXPECT_EQ(faulty.nextValue, LINE_LEVELS);
            }
        } else {
            EXPECT_TRUE(faulty.output.rfind("pinvale: ", 0) == 0 ||
                        faulty.output.find("\npinvale: ") != std::string::npos)
                << faulty.output;
        }
    } else {
        EXPECT_TRUE(faulty.ok) << faulty.output;
        EXPECT_GE(took, std::chrono::milliseconds(4900));
        if (access() != Access::Tool) {
            EXPECT_EQ(faulty.value, RightValue(fault().call));
        }
    }

    if (fault().gone) {
        device->Unplug();
        device = PlugFaultyDevice();
        ASSERT_TRUE(device->Ready());
    }
    const Outcome after = CallOnce(fault().call, *device);
    EXPECT_TRUE(after.ok) << after.output;
    if (access() != Access::Tool && fault().call != Call::Write) {
        EXPECT_EQ(after.value, RightValue(fault().call));
    }
}

std::string CaseName(const testing::TestParamInfo<FaultOnTheWire::ParamType>& info)
{
    static const char* const ACCESS[] = {"Class", "CInterface", "Tool"};
    return std::string(ACCESS[static_cast<int>(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultOnTheWire,
                         testing::Combine(testing::Values(Access::Class, Access::CInterface, Access::Tool),
                                          testing::ValuesIn(CASES)),
                         CaseName);

// The device leaves the bus while the search opens it (the kernel starts
// polling the interrupt endpoint on the first open): the search accepts
// nothing and keeps nothing open; once the device is back it is found.
TEST(FaultOnTheWireAtOpen, DeviceGoneDuringTheOpenIsNotAccepted)
{
    auto device = PlugFaultyDevice();
    ASSERT_TRUE(device->Ready());
    ASSERT_TRUE(device->Inject("detach open"));
    const int descriptors = OpenDescriptorCount();
    const auto start = Clock::now();
    CMorvikPinvale first;
    EXPECT_EQ(first.Initialize(DEVICE_ID), 0);
    EXPECT_LT(Clock::now() - start, FAILURE_BOUND);
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << DescribeOpenDescriptors();

    device->Unplug();
    device = PlugFaultyDevice();
    CMorvikPinvale again;
    ASSERT_NE(again.Initialize(DEVICE_ID), 0);
    unsigned char success = 0;
    EXPECT_EQ(again.Read(&success), LINE_LEVELS);
    EXPECT_EQ(success, 1);
}

// A set that stalls early in the tool's fuse reset (while it enters the
// programming mode) stops the sequence: the tool says which step failed and
// exits with status 1, and the chip's fuses are as they were, as no write
// instruction was completed.
TEST(FaultOnTheWireInTheFuseReset, InterruptedSequenceFailsAndLeavesTheFuses)
{
    VirtualUsbDevice device(DeviceOptions{.port = 10, .id = DEVICE_ID, .chip = true, .chipFuses = "0x00,0x5F",
                                          .faults = true});
    ASSERT_TRUE(device.Ready());
    ASSERT_TRUE(device.Inject("stall set after 40"));
    const auto [status, output] = RunTool("--id " + std::to_string(DEVICE_ID) + " fuse-reset --yes");
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("failed"), std::string::npos) << output;
    const auto state = device.Unplug();
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(state.at("chip_fuse_low"), "0x00");
    EXPECT_EQ(state.at("chip_fuse_high"), "0x5F");
}

} // namespace
