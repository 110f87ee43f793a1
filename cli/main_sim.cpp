// pinvale-sim: the command-line tool over the simulated HID bus, with the demo
// device attached (DEMO_DEVICES: ID 1, a "bricked" ATtiny45 wired to its lines
// for fuse-reset), so that it can be tried without hardware. Every run starts
// from the same simulated state. When PINVALE_SIM_DEVICES is set, the devices
// it describes take the demo device's place.
#include "DeviceDescription.h"
#include "PinvaleCli.h"
#include "SimulatedBus.h"

#include <iostream>

#ifdef _WIN32
#include "ConsoleText.h"
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    const pinvale::cli::StandardConsoleText consoleText;
#endif
    pinvale::sim::AttachDemoDevicesUnlessDescribed(pinvale::sim::SimulatedBus::Instance());
    const std::vector<std::string> args(argv + 1, argv + argc);
    pinvale::cli::Environment environment;
    environment.program = "pinvale-sim";
    return pinvale::cli::Run(args, {std::cout, std::cerr, std::cin}, environment);
}
