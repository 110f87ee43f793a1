// Several programs and threads on one virtual Pinvale through the VM's real
// USB stack: value requests and state reads never take each other's replies,
// and a program stopped while it holds a device's exchange lock makes the
// others fail as busy within the bound, until it is killed.
#include "ValueReadTally.h"
#include "VirtualUsbDevice.h"

#include "HidPlatform.h"
#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "pinvale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pinvale;
using namespace pinvale::e2e;
using namespace pinvale::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int CALLS_PER_SIDE = 1000;
constexpr int DEVICE_ID = 7;
constexpr int DEVICE_VERSION = 3;
constexpr int LINE_LEVELS = 0x09;

DeviceOptions LockTestDevice(int port)
{
    return DeviceOptions{.port = port, .id = DEVICE_ID, .version = DEVICE_VERSION, .externalLevels = LINE_LEVELS};
}

// The ID the console's way, on a device of its own.
Tally ReadIdsRaw(int calls)
{
    CMorvikPinvale device;
    if (device.Initialize(ANY_DEVICE_ID) == 0) return {0, 0, calls};
    return ReadIdsTheConsolesWay(device, DEVICE_ID, calls);
}

// The C interface's calls on a handle of its own: a value request or a state
// read, each checked against what the device holds.
Tally CallRepeatedly(int calls, const std::function<bool(pinvale_device*, bool&)>& call)
{
    Tally tally;
    pinvale_device* device = nullptr;
    if (pinvale_open(PINVALE_ANY_ID, &device) != PINVALE_SUCCESS) return {0, 0, calls};
    for (; tally.calls < calls; ++tally.calls) {
        bool right = false;
        if (!call(device, right)) {
            ++tally.failed;
        } else if (!right) {
            ++tally.wrong;
        }
    }
    pinvale_close(device);
    return tally;
}

bool CheckedStateRead(pinvale_device* device, bool& right)
{
    pinvale_state state{};
    if (pinvale_read_state(device, &state) != PINVALE_SUCCESS) return false;
    right = state.mode == PINVALE_MODE_D4A0 && state.lines == LINE_LEVELS;
    return true;
}

bool CheckedVersionRead(pinvale_device* device, bool& right)
{
    const int version = pinvale_read_version(device);
    right = version == DEVICE_VERSION;
    return version >= 0;
}

// Runs `work` in a child process and hands back its tally.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<Tally()>& work)
    {
        if (::pipe(m_pipe) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const Tally tally = work();
            const bool sent = ::write(m_pipe[1], &tally, sizeof tally) == static_cast<ssize_t>(sizeof tally);
            ::_exit(sent ? 0 : 1);
        }
        ::close(m_pipe[1]);
    }
    ~ChildProcess()
    {
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
        ::close(m_pipe[0]);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    Tally Result()
    {
        Tally tally{0, 0, -1};
        if (m_pid <= 0 || ::read(m_pipe[0], &tally, sizeof tally) != static_cast<ssize_t>(sizeof tally)) return tally;
        return tally;
    }

private:
    int m_pipe[2] = {-1, -1};
    pid_t m_pid = -1;
};

} // namespace

TEST(ExchangeLock, TwoProgramsReadingIdAndStateGetOnlyTheirOwnReplies)
{
    const VirtualUsbDevice device(LockTestDevice(3));
    ASSERT_TRUE(device.Ready());
    ChildProcess idReader([] { return ReadIdsRaw(CALLS_PER_SIDE); });
    const Tally states = CallRepeatedly(CALLS_PER_SIDE, CheckedStateRead);
    const Tally ids = idReader.Result();
    std::printf("two programs: %s; %s\n", Describe("ID reader", ids).c_str(), Describe("state reader", states).c_str());
    EXPECT_EQ(ids.calls, CALLS_PER_SIDE);
    EXPECT_EQ(ids.wrong, 0);
    EXPECT_EQ(ids.failed, 0);
    EXPECT_EQ(states.calls, CALLS_PER_SIDE);
    EXPECT_EQ(states.wrong, 0);
    EXPECT_EQ(states.failed, 0);
}

TEST(ExchangeLock, TwoThreadsWithTheirOwnHandlesGetOnlyTheirOwnReplies)
{
    const VirtualUsbDevice device(LockTestDevice(3));
    ASSERT_TRUE(device.Ready());
    Tally ids;
    Tally versions;
    std::thread idReader([&] { ids = ReadIdsRaw(CALLS_PER_SIDE); });
    std::thread versionReader([&] { versions = CallRepeatedly(CALLS_PER_SIDE, CheckedVersionRead); });
    const Tally states = CallRepeatedly(CALLS_PER_SIDE, CheckedStateRead);
    idReader.join();
    versionReader.join();
    std::printf("three threads: %s; %s; %s\n", Describe("ID reader", ids).c_str(),
                Describe("version reader", versions).c_str(), Describe("state reader", states).c_str());
    for (const Tally& tally : {ids, versions, states}) {
        EXPECT_EQ(tally.calls, CALLS_PER_SIDE);
        EXPECT_EQ(tally.wrong, 0);
        EXPECT_EQ(tally.failed, 0);
    }
}

// The console polls every 50 ms with a short wait for the lock, beside a
// script that reads values back to back: the script lets each poll in within
// that wait, and neither side ever takes the other's reply.
TEST(ExchangeLock, PollerWithAShortWaitBesideALoopingScriptGetsItsPolls)
{
    const VirtualUsbDevice device(LockTestDevice(3));
    ASSERT_TRUE(device.Ready());
    ChildProcess script([] { return CallRepeatedly(CALLS_PER_SIDE, CheckedVersionRead); });
    CMorvikPinvale poller;
    ASSERT_NE(poller.Initialize(ANY_DEVICE_ID), 0);
    const int defaultWait = pinvale_set_lock_wait(25);
    Tally polls;
    for (; polls.calls < 40; ++polls.calls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        unsigned char ok = 0;
        const unsigned char lines = poller.Read(&ok);
        if (ok == 0) {
            ++polls.failed;
        } else if (lines != LINE_LEVELS) {
            ++polls.wrong;
        }
    }
    pinvale_set_lock_wait(defaultWait);
    const Tally versions = script.Result();
    std::printf("poller beside a script: %s; %s\n", Describe("poller", polls).c_str(),
                Describe("script", versions).c_str());
    EXPECT_EQ(polls.wrong, 0);
    EXPECT_LE(polls.failed, polls.calls / 10) << "the looping script kept the poller out";
    EXPECT_EQ(versions.calls, CALLS_PER_SIDE);
    EXPECT_EQ(versions.wrong + versions.failed, 0);
}

// The list's ID probe is a value request of its own: it must neither take a
// reply meant for another thread nor lose its own.
TEST(ExchangeLock, ListingBesideAnIdReaderGetsOnlyRightIds)
{
    const VirtualUsbDevice device(LockTestDevice(3));
    ASSERT_TRUE(device.Ready());
    std::atomic<bool> listing{true};
    Tally ids;
    std::thread idReader([&] {
        while (listing) {
            const Tally round = ReadIdsRaw(50);
            ids.calls += round.calls;
            ids.wrong += round.wrong;
            ids.failed += round.failed;
        }
    });
    Tally lists;
    for (; lists.calls < 200; ++lists.calls) {
        pinvale_device_info* list = nullptr;
        const int count = pinvale_list_devices(&list);
        if (count != 1) {
            ++lists.failed;
        } else if (list[0].id != DEVICE_ID || list[0].version != DEVICE_VERSION) {
            ++lists.wrong;
        }
        pinvale_free_device_list(list);
    }
    listing = false;
    idReader.join();
    std::printf("list beside ID reader: %s; %s\n", Describe("lists", lists).c_str(), Describe("ID reader", ids).c_str());
    EXPECT_EQ(lists.wrong + lists.failed, 0);
    EXPECT_EQ(ids.wrong + ids.failed, 0);
    EXPECT_GT(ids.calls, 0);
}

// A program stopped in the middle of a value request: every other exchange
// fails as busy once the bound has passed, and works again when it is killed.
TEST(ExchangeLock, ProgramStoppedWhileHoldingTheLockMakesOthersBusyUntilKilled)
{
    const VirtualUsbDevice device(LockTestDevice(3));
    ASSERT_TRUE(device.Ready());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        CMorvikPinvale held;
        std::vector<unsigned char> report(64, 0);
        report[COMMAND_OFFSET] = CMD_READ_ID;
        const char done = held.Initialize(ANY_DEVICE_ID) != 0 && held.WriteRAW(report.data()) != 0 ? 1 : 0;
        if (::write(ready[1], &done, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char holding = 0;
    ASSERT_EQ(::read(ready[0], &holding, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(holding, 1) << "the holder could not take the lock";
    ASSERT_EQ(::kill(holder, SIGSTOP), 0);

    pinvale_device* handle = nullptr;
    ASSERT_EQ(pinvale_open_path(device.HidrawNode().c_str(), &handle), PINVALE_SUCCESS) << pinvale_last_error(nullptr);
    CMorvikPinvale other;
    ASSERT_NE(other.Initialize(ANY_DEVICE_ID), 0) << "opening with any ID sends nothing and needs no lock";

    // Both callers wait at once: the class on this thread, the C interface on another.
    pinvale_state state{};
    int stateCode = 0;
    double stateSeconds = 0;
    std::thread reader([&] {
        const auto start = Clock::now();
        stateCode = pinvale_read_state(handle, &state);
        stateSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    const auto start = Clock::now();
    unsigned char ok = 1;
    other.Read(&ok);
    const double classSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    reader.join();
    std::printf("held by a stopped program: the C interface failed after %.2f s, the class after %.2f s\n",
                stateSeconds, classSeconds);
    const std::string detail = pinvale_last_error(handle);
    EXPECT_EQ(stateCode, PINVALE_ERROR_BUSY);
    EXPECT_EQ(detail.rfind(device.HidrawNode() + ": ", 0), 0u) << detail;
    EXPECT_NE(detail.find("another program"), std::string::npos) << detail;
    EXPECT_EQ(ok, 0);
    const double bound = hid::EXCHANGE_LOCK_WAIT_MS / 1000.0;
    for (const double seconds : {stateSeconds, classSeconds}) {
        EXPECT_GE(seconds, bound);
        EXPECT_LT(seconds, bound + 1.5) << "a busy lock must fail within the bound";
    }

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    // The killed program's read-ID set still has its reply waiting in the
    // device for the next get, and nothing on the host can tell that reply
    // from a state reply. A value request comes first here: its own set arms
    // the device again, so its get is its own reply.
    EXPECT_EQ(pinvale_read_id(handle), DEVICE_ID) << pinvale_last_error(handle);
    EXPECT_EQ(pinvale_read_state(handle, &state), PINVALE_SUCCESS) << pinvale_last_error(handle);
    EXPECT_EQ(state.lines, LINE_LEVELS);
    EXPECT_EQ(other.Read(&ok), LINE_LEVELS);
    EXPECT_EQ(ok, 1);
    pinvale_close(handle);
}
