// The bare hidraw feature ioctls on one node, for the Wine benchmark's
// baseline: ROUNDS x COUNT sets and gets of a whole report, length from the
// kernel's copy of the report descriptor. Prints "SET_US GET_US", the mean
// time per transfer; exit status 1 when a transfer fails.
#include "PinvaleProtocol.h"
#include "ReportDescriptor.h"

#include <linux/hidraw.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An unreadable file gives an empty descriptor. Any status other than Ok becomes 0, which main
// rejects because it is below MIN_REPORT_LENGTH.
std::size_t ReportLength(const std::string& node)
{
    std::ifstream file("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    const std::vector<std::uint8_t> descriptor{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto result = pinvale::hid::ComputeFeatureReportLength(descriptor);
    return result.status == pinvale::hid::DescriptorStatus::Ok ? result.length : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: feature_ioctl_loop HIDRAW_NODE COUNT\n");
        return 2;
    }
    const std::string node = argv[1];
    // atoi gives 0 for text that is not a number, and the count <= 0 check below rejects it.
    const int count = std::atoi(argv[2]);
    const std::size_t length = ReportLength(node);
    const int fd = open(("/dev/" + node).c_str(), O_RDWR | O_CLOEXEC);
    // All three conditions share one message, so a bad count or descriptor is also reported as an
    // unusable node.
    if (fd < 0 || length < pinvale::MIN_REPORT_LENGTH || count <= 0) {
        std::fprintf(stderr, "feature_ioctl_loop: cannot use /dev/%s\n", node.c_str());
        return 1;
    }
    std::vector<std::uint8_t> report(length);
    double microseconds[2] = {0, 0};
    // Kind 0 times every set before kind 1 times the gets, so the two figures come from separate
    // runs of count transfers.
    for (int kind = 0; kind < 2; ++kind) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            int result;
            if (kind == 0) {
                // Encoding inside the loop means each timed transfer includes building its report.
                // For gets this is required, because the ioctl overwrites the buffer with the
                // device's answer.
                pinvale::EncodeWrite(report.data(), length, 0x05, pinvale::ALL_LINES);
                result = ioctl(fd, HIDIOCSFEATURE(length), report.data());
            } else {
                pinvale::EncodeGetBuffer(report.data(), length);
                result = ioctl(fd, HIDIOCGFEATURE(length), report.data());
            }
            // The ioctls return the bytes transferred. A short transfer counts as a failure just
            // like -1.
            if (result != static_cast<int>(length)) {
                std::fprintf(stderr, "feature_ioctl_loop: transfer failed (%d)\n", result);
                close(fd);
                return 1;
            }
        }
        const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
        // For example, 200 sets taking 5000 µs in all give 25.0 µs per transfer.
        microseconds[kind] = spent.count() / count;
    }
    close(fd);
    std::printf("%.1f %.1f\n", microseconds[0], microseconds[1]);
    return 0;
}
