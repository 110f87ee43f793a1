// pinvale-sim: the command-line tool over the simulated HID bus, with a demo
// device attached, so that it can be tried without hardware. Every run
// starts from the same simulated state.
#include "PinvaleCli.h"
#include "PinvaleProtocol.h"
#include "SimulatedBus.h"

#include <iostream>

namespace {

void AttachDemoDevice()
{
    pinvale::sim::DeviceConfig config;
    config.id = 1;
    config.version = 1;
    pinvale::sim::PinvaleFirmware& firmware = pinvale::sim::SimulatedBus::Instance().Attach(config).Firmware();
    // Something to see: PB5 and PB0 pulled high, and three analog readings.
    firmware.SetExternalLevels(pinvale::LINE_PB5 | pinvale::LINE_PB0);
    firmware.SetAnalog(0, 512);
    firmware.SetAnalog(1, 300);
    firmware.SetAnalog(2, 1023);
}

} // namespace

int main(int argc, char** argv)
{
    AttachDemoDevice();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return pinvale::cli::Run(args, {std::cout, std::cerr, std::cin});
}
