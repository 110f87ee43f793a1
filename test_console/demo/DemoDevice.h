// The simulated Pinvale that TestMorvikPinvaleSim shows: some analog values,
// two lines pulled high from outside, and a simulated ATtiny45 with "bricked"
// fuses wired to its lines for Reset Fuse Bits.
#pragma once

namespace pinvale::console {

// Attaches the demo device to the simulated bus, unless PINVALE_SIM_DEVICES
// describes the devices to show instead. Call before the dialog opens.
void AttachDemoDeviceUnlessDescribed();

} // namespace pinvale::console
