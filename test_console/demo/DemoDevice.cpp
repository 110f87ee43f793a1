/*
 * Puts one simulated device on the simulated bus, with fixed analog readings, external levels and
 * a simulated ATtiny45 as its peer. It does nothing when the devices variable is set.
 */
#include "DemoDevice.h"

#include "DeviceDescription.h"
#include "SimulatedAttiny45.h"
#include "SimulatedBus.h"

#include <cstdlib>

namespace pinvale::console {

void AttachDemoDeviceUnlessDescribed()
{
    using namespace pinvale::sim;
    // Any setting of the variable skips the demo device.
    if (std::getenv(DEVICES_VARIABLE) != nullptr) return;
    DeviceConfig config;
    config.id = 7;
    config.version = 3;
    SimulatedDevice& device = SimulatedBus::Instance().Attach(config);
    device.Firmware().SetAnalog(0, 512);
    device.Firmware().SetAnalog(1, 1023);
    device.Firmware().SetAnalog(2, 42);
    device.Firmware().SetExternalLevels(0x0A);
    static SimulatedAttiny45 target;  // outlives every call of the firmware
    device.Firmware().AttachPeer(&target);
}

} // namespace pinvale::console
