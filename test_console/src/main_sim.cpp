// TestMorvikPinvaleSim: the bench console against a simulated Pinvale device,
// attached before the dialog opens, with some analog values to show and a
// simulated ATtiny45 with "bricked" fuses wired to its lines for Reset Fuse Bits.
// When PINVALE_SIM_DEVICES is set, the devices it describes take its place.
#include "InformationOptions.h"
#include "TestMorvikPinvaleApp.h"

#include "DeviceDescription.h"
#include "SimulatedAttiny45.h"
#include "SimulatedBus.h"

#include <QApplication>

#include <cstdlib>

namespace {

void AttachDemoDevice()
{
    using namespace pinvale::sim;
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

} // namespace

int main(int argc, char* argv[])
{
    if (const auto status = AnswerInformationOptions(argc, argv, "TestMorvikPinvaleSim")) return *status;
    QApplication application(argc, argv);
    if (std::getenv(pinvale::sim::DEVICES_VARIABLE) == nullptr) AttachDemoDevice();
    CTestMorvikPinvaleApp console;
    console.InitInstance();
    return 0;
}
