// Linked only into the programs built against MorvikPinvaleSim: before main()
// runs, it plugs one simulated Pinvale into the simulated bus, so that the
// unchanged example finds a device without hardware. A program's own tests
// attach devices the same way (SimulatedBus.h needs C++20).
#include "SimulatedBus.h"

namespace {

struct DemoDevice {
    DemoDevice()
    {
        pinvale::sim::DeviceConfig config;
        config.id = 5;
        config.version = 2;
        pinvale::sim::PinvaleFirmware& firmware = pinvale::sim::SimulatedBus::Instance().Attach(config).Firmware();
        firmware.SetExternalLevels(0x04);  // PB4 pulled high
        firmware.SetAnalog(0, 512);
    }
};

const DemoDevice demo;

} // namespace
