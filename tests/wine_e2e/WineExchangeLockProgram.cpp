// The exchange lock in the Wine VM, on one device. Two instances of this
// program, one reading the ID and one the state, must never get a value that
// is not the device's. Within one program the lock (LockFileEx on a lock file
// per device path) belongs to the handle, not to the thread: a second handle
// on the same thread is kept out of a value request that the first began,
// and a request set on one thread and read on another gives the lock back.
//
//   wine_e2e_exchange_lock.exe id|state DEVICE_ID EXPECTED CALLS
//   wine_e2e_exchange_lock.exe one-thread|across-threads DEVICE_ID ID LINES CALLS
//
// "id" reads the device ID the console's way (WriteRAW, then ReadRAW) and
// expects EXPECTED; "state" reads the state through the C interface and
// expects mode D4A0 and line levels EXPECTED. "one-thread" opens two handles
// on one thread: between the first's WriteRAW of an ID request and its
// ReadRAW the second's state read must fail as busy (after the 5.5 s bound),
// and after it succeed. "across-threads" sends each ID request from a thread
// that lives on until the reply is read on the main thread and a second
// handle has read the state. Prints one line of counts; exits 0 only when
// every call ended as expected with the device's values.
#include "MorvikPinvale.h"
#include "ValueReadTally.h"
#include "PinvaleProtocol.h"
#include "pinvale.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace pinvale;
using namespace pinvale::test;

namespace {

// Wine's bus driver adds a device plugged while Wine runs a moment after the
// kernel has made its node: the first open is tried for a while.
bool OpenWithin(const std::function<bool()>& open)
{
    for (int attempt = 0; attempt < 150; ++attempt) {
        if (open()) return true;
        Sleep(100);
    }
    return false;
}

Tally ReadIds(int deviceId, int expected, int calls)
{
    CMorvikPinvale device;
    if (!OpenWithin([&] { return device.Initialize(static_cast<unsigned char>(deviceId)) != 0; })) return {0, 0, calls};
    return ReadIdsTheConsolesWay(device, expected, calls);
}

Tally ReadStates(int deviceId, int expected, int calls)
{
    Tally tally;
    pinvale_device* device = nullptr;
    if (!OpenWithin([&] { return pinvale_open(deviceId, &device) == PINVALE_SUCCESS; })) {
        std::printf("open: %s\n", pinvale_last_error(nullptr));
        return {0, 0, calls};
    }
    for (; tally.calls < calls; ++tally.calls) {
        pinvale_state state{};
        if (pinvale_read_state(device, &state) != PINVALE_SUCCESS) {
            ++tally.failed;
        } else if (state.mode != PINVALE_MODE_D4A0 || state.lines != expected) {
            ++tally.wrong;
        }
    }
    pinvale_close(device);
    return tally;
}

// The two handles of one program on one device: the class (its raw
// transfers make a value request) and the C interface (its state read).
struct TwoHandles {
    CMorvikPinvale requester;
    pinvale_device* reader = nullptr;
    std::vector<unsigned char> report;

    bool Open(int deviceId)
    {
        if (!OpenWithin([&] { return requester.Initialize(static_cast<unsigned char>(deviceId)) != 0; })) return false;
        if (pinvale_open(deviceId, &reader) != PINVALE_SUCCESS) return false;
        report.assign(static_cast<std::size_t>(requester.GetFeatureReportByteLength()), 0);
        return true;
    }
    ~TwoHandles() { pinvale_close(reader); }

    bool SendIdRequest()
    {
        report.assign(report.size(), 0);
        report[COMMAND_OFFSET] = CMD_READ_ID;
        return requester.WriteRAW(report.data()) != 0;
    }
    // The reply: its value, or -1 when the get failed.
    int IdReply() { return requester.ReadRAW(report.data()) != 0 ? report[VALUE_OFFSET] : -1; }
    // The state read's result code; `lines` gets the line levels, or -1
    // when the reply is not one of the all-digital mode.
    int ReadState(int& lines)
    {
        pinvale_state state{};
        const int result = pinvale_read_state(reader, &state);
        lines = state.mode == PINVALE_MODE_D4A0 ? state.lines : -1;
        return result;
    }
};

// Adds one read's outcome to the tally: failed, a wrong value, or right.
void Count(Tally& tally, bool succeeded, bool right)
{
    if (!succeeded) ++tally.failed;
    else if (!right) ++tally.wrong;
}

Tally OnOneThread(int deviceId, int expectedId, int expectedLines, int calls)
{
    Tally tally;
    TwoHandles device;
    if (!device.Open(deviceId)) return {0, 0, calls};
    for (; tally.calls < calls; ++tally.calls) {
        int lines = 0;
        const bool sent = device.SendIdRequest();
        // The first handle holds the lock until its reply is read.
        const bool keptOut = device.ReadState(lines) == PINVALE_ERROR_BUSY;
        const int id = device.IdReply();
        Count(tally, sent && keptOut && id >= 0, id == expectedId);
        const int result = device.ReadState(lines);
        Count(tally, result == PINVALE_SUCCESS, lines == expectedLines);
    }
    return tally;
}

Tally AcrossThreads(int deviceId, int expectedId, int expectedLines, int calls)
{
    Tally tally;
    TwoHandles device;
    if (!device.Open(deviceId)) return {0, 0, calls};
    for (; tally.calls < calls; ++tally.calls) {
        std::promise<bool> sent;
        std::promise<void> done;
        std::thread sender([&] {
            sent.set_value(device.SendIdRequest());
            done.get_future().wait();
        });
        const bool wasSent = sent.get_future().get();
        const int id = device.IdReply();
        int lines = 0;
        const int result = device.ReadState(lines);
        done.set_value();
        sender.join();
        Count(tally, wasSent && id >= 0, id == expectedId);
        Count(tally, result == PINVALE_SUCCESS, lines == expectedLines);
    }
    return tally;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool twoHandles = mode == "one-thread" || mode == "across-threads";
    if (!(argc == 5 && (mode == "id" || mode == "state")) && !(argc == 6 && twoHandles)) {
        std::fprintf(stderr, "usage: %s id|state DEVICE_ID EXPECTED CALLS\n"
                             "       %s one-thread|across-threads DEVICE_ID ID LINES CALLS\n", argv[0], argv[0]);
        return 2;
    }
    const int deviceId = std::atoi(argv[2]);
    const int expected = std::atoi(argv[3]);
    const int calls = std::atoi(argv[argc - 1]);
    Tally tally;
    if (mode == "id") tally = ReadIds(deviceId, expected, calls);
    else if (mode == "state") tally = ReadStates(deviceId, expected, calls);
    else if (mode == "one-thread") tally = OnOneThread(deviceId, expected, std::atoi(argv[4]), calls);
    else tally = AcrossThreads(deviceId, expected, std::atoi(argv[4]), calls);
    std::printf("%s\n", Describe((mode + (twoHandles ? ", two handles" : " reader")).c_str(), tally).c_str());
    return tally.calls == calls && tally.wrong == 0 && tally.failed == 0 ? 0 : 1;
}
