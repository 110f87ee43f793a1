// pinvale-sim: the command-line tool over the simulated HID bus, with a demo
// device attached (ID 1, a "bricked" ATtiny45 wired to its lines for
// fuse-reset), so that it can be tried without hardware. Every run starts
// from the same simulated state. When PINVALE_SIM_DEVICES is set, the devices
// it describes take the demo device's place.
#include "DeviceDescription.h"
#include "PinvaleCli.h"
#include "PinvaleProtocol.h"
#include "SimulatedAttiny45.h"
#include "SimulatedBus.h"

#include <cstdlib>
#include <iostream>

namespace {

void AttachDemoDevice(pinvale::sim::SimulatedAttiny45& target)
{
    pinvale::sim::DeviceConfig config;
    config.id = 1;
    config.version = 1;
    pinvale::sim::PinvaleFirmware& firmware = pinvale::sim::SimulatedBus::Instance().Attach(config).Firmware();
    // Something to see: PB0 pulled high, three analog readings, and the
    // target chip, whose idle SDO holds PB5 high.
    firmware.SetExternalLevels(pinvale::LINE_PB0);
    firmware.AttachPeer(&target);
    firmware.SetAnalog(0, 512);
    firmware.SetAnalog(1, 300);
    firmware.SetAnalog(2, 1023);
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so that it outlives the bus's use of it.
    static pinvale::sim::SimulatedAttiny45 target;
    if (std::getenv(pinvale::sim::DEVICES_VARIABLE) == nullptr) AttachDemoDevice(target);
    const std::vector<std::string> args(argv + 1, argv + argc);
    pinvale::cli::Environment environment;
    environment.program = "pinvale-sim";
    return pinvale::cli::Run(args, {std::cout, std::cerr, std::cin}, environment);
}
