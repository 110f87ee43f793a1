// TestMorvikPinvaleSim: the bench console against the simulated demo device
// (DEMO_DEVICES: analog values to show and a simulated ATtiny45 with "bricked"
// fuses wired to its lines for Reset Fuse Bits), attached before the dialog
// opens. When PINVALE_SIM_DEVICES is set, the devices it describes take its place.
#include "InformationOptions.h"
#include "TestMorvikPinvaleApp.h"

#include "DeviceDescription.h"
#include "SimulatedBus.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (const auto status = AnswerInformationOptions(argc, argv, "TestMorvikPinvaleSim")) return *status;
    QApplication application(argc, argv);
    pinvale::sim::AttachDemoDevicesUnlessDescribed(pinvale::sim::SimulatedBus::Instance());
    CTestMorvikPinvaleApp console;
    console.InitInstance();
    return 0;
}
