// TestMorvikPinvaleSim: the bench console against the simulated demo device
// (or the devices PINVALE_SIM_DEVICES describes), attached before the dialog opens.
#include "DemoDevice.h"
#include "TestMorvikPinvaleApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    pinvale::console::AttachDemoDeviceUnlessDescribed();
    CTestMorvikPinvaleApp console;
    console.InitInstance();
    return 0;
}
