// Fixture for HVSP tests over the simulated bus: one Pinvale device with a
// simulated ATtiny45 on its lines; checks afterwards that no handle leaked.
#pragma once

#include "HvspDevicePort.h"
#include "HvspProgrammer.h"
#include "MorvikPinvale.h"
#include "SimulatedBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

class HvspBusTest : public ::testing::Test {
protected:
    pinvale::sim::SimulatedBus& bus = pinvale::sim::SimulatedBus::Instance();

    void SetUp() override { bus.Reset(); }
    void TearDown() override
    {
        EXPECT_EQ(bus.OpenHandleCount(), 0u) << "a handle was left open";
        EXPECT_EQ(bus.InvalidHandleUses(), 0u) << "a handle was used after it was closed";
        bus.Reset();
    }

    // A "bricked" chip: fuse low 0x00 (external clock), fuse high 0x5F (reset disabled).
    pinvale::sim::SimulatedAttiny45& AttachBrickedChip(pinvale::sim::Attiny45Config config = {})
    {
        config.fuseLow = 0x00;
        config.fuseHigh = 0x5F;
        return bus.Attach().AttachAttiny45(config);
    }

    std::size_t Count(pinvale::sim::TransferKind kind) const
    {
        const auto& transfers = bus.Transfers();
        return static_cast<std::size_t>(std::count_if(transfers.begin(), transfers.end(),
                                                      [kind](const auto& t) { return t.kind == kind; }));
    }
};
