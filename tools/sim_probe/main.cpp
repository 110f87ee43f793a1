// Attaches one simulated Pinvale device, opens it through the library and
// prints its version, ID and one state read.
#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "SimulatedBus.h"

#include <cstdio>
#include <vector>

// The library finds the simulated device only because it is attached to the bus before Initialize
// runs.
int main()
{
    auto& bus = pinvale::sim::SimulatedBus::Instance();
    pinvale::sim::DeviceConfig config;
    config.id = 7;
    config.version = 3;
    pinvale::sim::SimulatedDevice& simulated = bus.Attach(config);
    simulated.Firmware().SetAnalog(0, 512);

    // Initialize returns 0 when no device was found.
    CMorvikPinvale device;
    if (device.Initialize(ANY_DEVICE_ID) == 0) {
        std::fprintf(stderr, "no Pinvale device found\n");
        return 1;
    }
    // One buffer of the library's feature report length serves every request and reply.
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    // Clears the buffer, sets the command byte, writes it, then reads the reply into the same
    // buffer. Returns the value byte, or -1 when the read fails.
    auto request = [&](unsigned char command) {
        std::fill(report.begin(), report.end(), 0);
        report[pinvale::COMMAND_OFFSET] = command;
        device.WriteRAW(report.data());
        return device.ReadRAW(report.data()) ? report[pinvale::VALUE_OFFSET] : -1;
    };
    std::printf("report length %d, version %d, ID %d\n", device.GetFeatureReportByteLength(),
                request(pinvale::CMD_READ_VERSION), request(pinvale::CMD_READ_ID));

    device.SetDirection(pinvale::LINE_PB0 | pinvale::LINE_PB3);
    device.Write(pinvale::LINE_PB0, pinvale::ALL_LINES);
    // Reuses the buffer as the last reply left it; only the command byte is set before the write.
    report[pinvale::COMMAND_OFFSET] = pinvale::CMD_MODE_D3A1;
    device.WriteRAW(report.data());
    std::fill(report.begin(), report.end(), 0);
    if (!device.ReadRAW(report.data())) return 1;
    const pinvale::StateReply state = pinvale::DecodeStateReply(report.data());
    std::printf("mode 0x%02x, lines", state.modeCode);
    // Each named line prints 1 when its mask bit is set in the reply's line bits.
    for (const auto& line : pinvale::LINES) std::printf(" %s=%d", line.name, (state.lineBits & line.mask) ? 1 : 0);
    std::printf(", ADC0 %u\n", state.adc0);
    return 0;
}
