// The tool over the shipped Linux backend (real open, ioctl and sysfs calls)
// against faked hidraw nodes: device selection, a fuse reset, and the
// explanation when a Pinvale node exists that cannot be opened.
#include "FakeHidraw.h"
#include "PinvaleCli.h"
#include "SimulatedAttiny45.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

using namespace pinvale;
using namespace pinvale::test;

namespace {

// `status` stays -1 unless `Run` stores the tool's return value.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class HidrawCli : public ::testing::Test {
protected:
    // Fake hidraw nodes, each backed by simulated firmware, seen by the real Linux backend.
    FakeHidraw bed;
    cli::Environment environment;

    // Input is an empty stream, so any prompt meets end of input at once.
    Result Run(const std::vector<std::string>& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in;
        Result result;
        result.status = cli::Run(args, {out, err, in}, environment);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
};

} // namespace

TEST_F(HidrawCli, SelectsADeviceByIdAndDrivesIt)
{
    // Two Pinvale nodes, with IDs 3 and 7, so selection by ID has a choice to make.
    bed.Add(PinvaleNode(0));
    bed.Add(PinvaleNode(1));
    bed.With(0, [](FakeDevice& d) { d.firmware.SetId(3); });
    bed.With(1, [](FakeDevice& d) { d.firmware.SetId(7); });

    Result result = Run({"--id", "7", "--json", "id"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"command\":\"id\",\"id\":7,\"written\":false}\n");

    result = Run({"--id", "7", "write", "PB5,PB0"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Writing PB5,PB0 sets 0x09 on the device with ID 7 only; the ID 3 device stays at 0.
    EXPECT_EQ(bed.With(1, [](FakeDevice& d) { return d.firmware.OutputLevels(); }), 0x09);
    EXPECT_EQ(bed.With(0, [](FakeDevice& d) { return d.firmware.OutputLevels(); }), 0x00);

    bed.With(0, [](FakeDevice& d) { d.firmware.SetExternalLevels(0x06); });
    // Without `--id` the read reaches node 0, whose external levels 0x06 show as PB4=1 PB3=1.
    result = Run({"read"});
    EXPECT_EQ(result.out, "mode D4A0  PB5=0 PB4=1 PB3=1 PB0=0  ADC0=--- ADC2=--- ADC3=---\n");

    // An ID that no node has is an error with status 1, not a fallback to another device.
    result = Run({"--id", "9", "read"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: No Pinvale device with ID 9 was found.\n");
}

TEST_F(HidrawCli, VerifiedFuseResetThroughTheKernelInterface)
{
    // Lives on the stack, so the peer pointer is cleared before the test returns.
    sim::SimulatedAttiny45 chip;
    bed.Add(PinvaleNode(0));
    bed.With(0, [&](FakeDevice& d) { d.firmware.AttachPeer(&chip); });

    const Result result = Run({"fuse-reset", "--yes", "--verify"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("fuses after: low 0x62, high 0xDF"), std::string::npos) << result.out;
    bed.With(0, [&](FakeDevice& d) {
        EXPECT_EQ(chip.FuseLow(), 0x62);
        EXPECT_EQ(chip.FuseHigh(), 0xDF);
        // Detached inside `With`, so the firmware never holds the chip after it is destroyed.
        d.firmware.AttachPeer(nullptr);
    });
}

TEST_F(HidrawCli, ListsEveryPinvaleNodeAndSaysWhyOneCannotBeOpened)
{
    bed.Add(PinvaleNode(0));
    // A Pinvale node that cannot be opened.
    NodeSpec blocked = PinvaleNode(2);
    blocked.openable = false;
    bed.Add(blocked);
    // Also unopenable, but with another vendor ID, so `list` leaves it out.
    NodeSpec other = PinvaleNode(1);
    other.vendorId = 0x046D;
    other.openable = false;
    bed.Add(other);
    bed.With(0, [](FakeDevice& d) { d.firmware.SetId(4); });

    Result result = Run({"list"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Node 2 is listed with dashes and the reason it failed; node 1 does not appear.
    EXPECT_EQ(result.out, "/dev/hidraw0  ID 4  version 1  report 9  bus 1-1  serial -  ok\n"
                          "/dev/hidraw2  ID -  version -  report -  bus -  serial -  no such Pinvale device "
                          "(not a Pinvale device: a directory)\n");

    // `--path` and `-d` both select by path, and both bypass the ID lookup.
    result = Run({"--path", "/dev/hidraw2", "read"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: Opening the device failed: /dev/hidraw2: not a Pinvale device: a directory.\n");
    result = Run({"-d", "/dev/hidraw1", "read"});
    // Other vendor: refused without the open error detail.
    EXPECT_EQ(result.err, "pinvale: Opening the device failed: /dev/hidraw1 is not a Pinvale device.\n");
    result = Run({"-d", "/dev/hidraw0", "--json", "id"});
    EXPECT_EQ(result.out, "{\"command\":\"id\",\"id\":4,\"written\":false}\n");
}
