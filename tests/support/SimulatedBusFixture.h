// Shared fixture for tests over the simulated bus: each test starts from an
// empty bus that records its calls and transfers, and checks afterwards that
// no handle leaked and none was used after it was closed. The bus goes back
// to recording nothing when the test ends.
#pragma once

#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "SimulatedBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

class SimulatedBusTest : public ::testing::Test {
protected:
    pinvale::sim::SimulatedBus& bus = pinvale::sim::SimulatedBus::Instance();

    void SetUp() override
    {
        bus.Reset();
        bus.StartRecording();
    }
    void TearDown() override
    {
        EXPECT_EQ(bus.OpenHandleCount(), 0u) << "a handle was left open";
        EXPECT_EQ(bus.InvalidHandleUses(), 0u) << "a handle was used after it was closed";
        bus.Reset();
        bus.StopRecording();
    }

    pinvale::sim::SimulatedDevice& AttachPinvale(std::uint8_t id = 0, std::uint16_t reportLength = 9)
    {
        pinvale::sim::DeviceConfig config;
        config.id = id;
        config.reportLength = reportLength;
        return bus.Attach(config);
    }

    std::size_t CountTransfers(pinvale::sim::TransferKind kind) const
    {
        const auto& transfers = bus.Transfers();
        return static_cast<std::size_t>(std::count_if(transfers.begin(), transfers.end(),
                                                      [kind](const auto& t) { return t.kind == kind; }));
    }

    // The first bytes of each transfer, for compact comparisons.
    template <typename Transfers>
    static std::vector<std::vector<std::uint8_t>> Heads(const Transfers& transfers, std::size_t count)
    {
        std::vector<std::vector<std::uint8_t>> heads;
        for (const auto& transfer : transfers) {
            const auto end = std::min(count, transfer.bytes.size());
            heads.emplace_back(transfer.bytes.begin(), transfer.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        }
        return heads;
    }
};

// Sets an environment variable of this process, or removes it when value is null.
inline bool SetProcessVariable(const char* name, const char* value)
{
#if defined(_WIN32)
    return _putenv_s(name, value != nullptr ? value : "") == 0;
#else
    return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
#endif
}

// Sets PINVALE_SIM_TRACE for this process, or removes it when value is null.
inline bool SetTraceVariable(const char* value)
{
    return SetProcessVariable("PINVALE_SIM_TRACE", value);
}
