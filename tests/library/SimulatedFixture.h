// Fixture for tests over the simulated bus: starts from an empty bus and
// checks afterwards that no handle leaked and none was used after closing.
#pragma once

#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "SimulatedBus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

class SimulatedBusTest : public ::testing::Test {
protected:
    pinvale::sim::SimulatedBus& bus = pinvale::sim::SimulatedBus::Instance();

    void SetUp() override { bus.Reset(); }
    void TearDown() override
    {
        EXPECT_EQ(bus.OpenHandleCount(), 0u) << "a handle was left open";
        EXPECT_EQ(bus.InvalidHandleUses(), 0u) << "a handle was used after it was closed";
        bus.Reset();
    }

    pinvale::sim::SimulatedDevice& AttachPinvale(std::uint8_t id = 0, std::uint16_t reportLength = 9)
    {
        pinvale::sim::DeviceConfig config;
        config.id = id;
        config.reportLength = reportLength;
        return bus.Attach(config);
    }

    // The first bytes of each transfer, for compact comparisons.
    static std::vector<std::vector<std::uint8_t>> Heads(const std::vector<pinvale::sim::Transfer>& transfers,
                                                        std::size_t count)
    {
        std::vector<std::vector<std::uint8_t>> heads;
        for (const auto& transfer : transfers) {
            heads.emplace_back(transfer.bytes.begin(),
                               transfer.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, transfer.bytes.size())));
        }
        return heads;
    }
};
