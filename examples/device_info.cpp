// device_info: opens a Pinvale device and lists how it answers: its report
// length, device ID, firmware version and line levels, and the library's
// version beside the headers' one.
//   device_info [ID]     ID 0 to 254; default: the first device
#include "MorvikPinvale.h"
#include "PinvaleProtocol.h"
#include "pinvale_version.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// A value request (version or ID): a set with the command, then a get.
std::optional<unsigned char> RequestValue(CMorvikPinvale& device, unsigned char command)
{
    std::vector<unsigned char> report(static_cast<std::size_t>(device.GetFeatureReportByteLength()));
    return pinvale::RequestValue(report.data(), report.size(), command,
        [&](unsigned char* bytes) { return device.WriteRAW(bytes) != 0; },
        [&](unsigned char* bytes) { return device.ReadRAW(bytes) != 0; });
}

void PrintValue(const char* what, std::optional<unsigned char> value)
{
    if (value) std::printf("%-17s %u\n", what, *value);
    else std::printf("%-17s (no answer)\n", what);
}

} // namespace

int main(int argc, char** argv)
{
    unsigned char id = ANY_DEVICE_ID;
    if (argc > 1) {
        char* end = nullptr;
        const long wanted = std::strtol(argv[1], &end, 10);
        if (*end != '\0' || wanted < 0 || wanted > 254) {
            std::fprintf(stderr, "usage: device_info [ID from 0 to 254]\n");
            return 2;
        }
        id = static_cast<unsigned char>(wanted);
    }
    std::printf("%-17s %s (headers %s)\n", "library", pinvale_library_version(), PINVALE_VERSION_STRING);

    CMorvikPinvale device;
    if (!device.Initialize(id)) {
        std::fprintf(stderr, "device_info: no Pinvale device found\n");
        return 1;
    }
    std::printf("%-17s %d bytes\n", "report length", device.GetFeatureReportByteLength());
    PrintValue("device ID", RequestValue(device, pinvale::CMD_READ_ID));
    PrintValue("firmware version", RequestValue(device, pinvale::CMD_READ_VERSION));
    unsigned char ok = 0;
    const unsigned char lines = device.Read(&ok);
    if (ok) std::printf("%-17s 0x%02X\n", "line bits", lines);
    else std::printf("%-17s (no answer)\n", "line bits");
    return 0;
}
