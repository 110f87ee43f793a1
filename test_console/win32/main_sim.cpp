// TestMorvikPinvaleSim on Windows: the bench console on the simulated demo
// device (or on the devices PINVALE_SIM_DEVICES describes).
#include "ConsoleDialog.h"
#include "DemoDevice.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    pinvale::console::AttachDemoDeviceUnlessDescribed();
    return pinvale::console::win32::RunConsoleProgram(instance);
}
