// blink: toggles one line of the first Pinvale device and prints, after each
// toggle, the four line levels and the analog values of the inputs in use.
// Unless PB5 blinks, PB5 is read as the analog input ADC0.
//   blink [LINE [TIMES]]     LINE: PB5, PB4, PB3 or PB0 (default PB0); TIMES default 6
#include <MorvikPinvale/MorvikPinvale.h>
#include <MorvikPinvale/PinvaleProtocol.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The line's bit, or 0 when the name is none of the four.
unsigned char LineBit(const char* name)
{
    for (const pinvale::LineInfo& line : pinvale::LINES) {
        if (std::strcmp(line.name, name) == 0) return line.mask;
    }
    return 0;
}

// One state read through the raw report, decoded by the protocol header.
bool PrintState(CMorvikPinvale& device)
{
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    pinvale::EncodeGetBuffer(report.data(), report.size());
    if (!device.ReadRAW(report.data())) return false;
    const pinvale::StateReply state = pinvale::DecodeStateReply(report.data());
    const pinvale::ReadMode mode = state.Mode().value_or(pinvale::ReadMode::D4A0);
    // A line in analog use has no level to show.
    for (const pinvale::LineInfo& line : pinvale::LINES) {
        if (pinvale::DigitalLines(mode) & line.mask) std::printf("%s=%d ", line.name, (state.lineBits & line.mask) ? 1 : 0);
        else std::printf("%s=--- ", line.name);
    }
    const int analog = pinvale::AnalogChannelCount(mode);
    const char* names[] = {"ADC0", "ADC2", "ADC3"};
    const unsigned values[] = {state.adc0, state.adc2, state.adc3};
    for (int channel = 0; channel < 3; ++channel) {
        if (channel < analog) std::printf(" %s=%u", names[channel], values[channel]);
        else std::printf(" %s=---", names[channel]);
    }
    std::printf("\n");
    return true;
}

// The read mode goes by a raw report: the class has no method of its own for it.
bool SetReadMode(CMorvikPinvale& device, pinvale::ReadMode mode)
{
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    pinvale::EncodeReadMode(report.data(), report.size(), mode);
    return device.WriteRAW(report.data()) != 0;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned char line = LineBit(argc > 1 ? argv[1] : "PB0");
    const int times = argc > 2 ? std::atoi(argv[2]) : 6;
    if (line == 0 || times < 1) {
        std::fprintf(stderr, "usage: blink [PB5|PB4|PB3|PB0 [TIMES]]\n");
        return 2;
    }
    CMorvikPinvale device;
    if (!device.Initialize(ANY_DEVICE_ID)) {
        std::fprintf(stderr, "blink: no Pinvale device found\n");
        return 1;
    }
    // Only the blinking line becomes an output; the others stay inputs.
    const pinvale::ReadMode mode = line == pinvale::LINE_PB5 ? pinvale::ReadMode::D4A0 : pinvale::ReadMode::D3A1;
    if (!device.SetDirection(line) || !SetReadMode(device, mode)) {
        std::fprintf(stderr, "blink: setting up the lines failed\n");
        return 1;
    }
    for (int i = 0; i < times; ++i) {
        const unsigned char level = (i % 2 == 0) ? line : 0;
        if (!device.Write(level, line) || !PrintState(device)) {
            std::fprintf(stderr, "blink: a transfer failed\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // Leave the lines as the device starts: inputs, all digital.
    device.SetDirection(0);
    SetReadMode(device, pinvale::ReadMode::D4A0);
    return 0;
}
