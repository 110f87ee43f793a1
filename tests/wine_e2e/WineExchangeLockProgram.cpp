// One side of the two-program check in the Wine VM: reads one kind of value
// over and over from the Pinvale with the given ID while another instance of
// this program reads another kind from the same device, and counts every
// value that is not the device's. The exchange lock (a named mutex per
// device path) must keep each reply with its request.
//
//   wine_e2e_exchange_lock.exe id|state DEVICE_ID EXPECTED CALLS
//
// "id" reads the device ID the console's way (WriteRAW, then ReadRAW) and
// expects EXPECTED; "state" reads the state through the C interface and
// expects mode D4A0 and line levels EXPECTED. Prints one line of counts;
// exits 0 only when every call succeeded with the expected value.
#include "MorvikPinvale.h"
#include "ValueReadTally.h"
#include "PinvaleProtocol.h"
#include "pinvale.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || (std::strcmp(argv[1], "id") != 0 && std::strcmp(argv[1], "state") != 0)) {
        std::fprintf(stderr, "usage: %s id|state DEVICE_ID EXPECTED CALLS\n", argv[0]);
        return 2;
    }
    const bool ids = std::strcmp(argv[1], "id") == 0;
    const int deviceId = std::atoi(argv[2]);
    const int expected = std::atoi(argv[3]);
    const int calls = std::atoi(argv[4]);
    const Tally tally = ids ? ReadIds(deviceId, expected, calls) : ReadStates(deviceId, expected, calls);
    std::printf("%s\n", Describe((std::string(argv[1]) + " reader").c_str(), tally).c_str());
    return tally.calls == calls && tally.wrong == 0 && tally.failed == 0 ? 0 : 1;
}
