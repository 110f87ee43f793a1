// TestMorvikPinvaleSim on Windows: the bench console on the simulated demo
// devices (DEMO_DEVICES), or on the devices PINVALE_SIM_DEVICES describes.
#include "ConsoleDialog.h"

#include "DeviceDescription.h"
#include "SimulatedBus.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    pinvale::sim::AttachDemoDevicesUnlessDescribed(pinvale::sim::SimulatedBus::Instance());
    return pinvale::console::win32::RunConsoleProgram(instance);
}
