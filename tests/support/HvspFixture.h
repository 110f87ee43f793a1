// Fixture for tests over the simulated bus with a simulated ATtiny45 wired to
// a Pinvale device's lines; checks afterwards that no handle leaked.
#pragma once

#include "HvspDevicePort.h"
#include "HvspProgrammer.h"
#include "MorvikPinvale.h"
#include "SimulatedBus.h"
#include "SimulatedBusFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

class HvspBusTest : public SimulatedBusTest {
protected:
    // A "bricked" chip: fuse low 0x00 (external clock), fuse high 0x5F (reset disabled).
    pinvale::sim::SimulatedAttiny45& AttachBrickedChip(pinvale::sim::Attiny45Config config = {})
    {
        config.fuseLow = 0x00;
        config.fuseHigh = 0x5F;
        return bus.Attach().AttachAttiny45(config);
    }
};
