// The tool's device list, selection by path, the report dump of --verbose,
// and what happens when standard output cannot be written.
#include "CliFixture.h"

#include <csignal>
#include <optional>
#include <streambuf>

using pinvale::sim::DeviceConfig;
using pinvale::sim::TransferKind;

namespace {

// A stream buffer that refuses every byte, as /dev/full or a closed pipe does.
class FullBuffer : public std::streambuf {
protected:
    // overflow receives each character the stream cannot place. Returning eof reports each write
    // as failed, so the first output sets the stream's badbit.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

} // namespace

TEST_F(CliTest, ListShowsEveryDeviceWithItsAccess)
{
    // The first device fills every column of the list; the second refuses to open, so only its
    // path and the reason are known.
    DeviceConfig first;
    first.id = 3;
    first.version = 2;
    first.serial = "J-01";
    first.busLocation = "1-1.4";
    bus.Attach(first);
    Attach(7).Fault().open = true;

    // scan and list must print the same table.
    for (const char* command : {"list", "scan"}) {
        const CliResult text = Run({command});
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out, "sim:0  ID 3  version 2  report 9  bus 1-1.4  serial J-01  ok\n"
                            "sim:1  ID -  version -  report -  bus -  serial -  access denied "
                            "(open: permission denied)\n");
    }
    // JSON gives one object per device. An unopenable device has null fields, and its error code
    // and reason go in access and error.
    const CliResult json = Run({"--json", "list"});
    EXPECT_EQ(json.out,
              "{\"command\":\"list\",\"path\":\"sim:0\",\"id\":3,\"version\":2,\"report_length\":9,"
              "\"bus_location\":\"1-1.4\",\"serial\":\"J-01\",\"access\":\"ok\",\"error\":null}\n"
              "{\"command\":\"list\",\"path\":\"sim:1\",\"id\":null,\"version\":null,\"report_length\":null,"
              "\"bus_location\":null,\"serial\":null,\"access\":\"PINVALE_ERROR_ACCESS\","
              "\"error\":\"open: permission denied\"}\n");

    // A serial number is whatever bytes the device sends: JSON stays valid.
    bus.Reset();
    DeviceConfig odd;
    odd.serial = "J-\xff\x01";
    bus.Attach(odd);
    EXPECT_NE(Run({"--json", "list"}).out.find("\"serial\":\"J-\\ufffd\\u0001\""), std::string::npos);

    // Nothing on standard output, so that `pinvale list | wc -l` counts devices.
    bus.Reset();
    // With no device attached, list still succeeds; the note goes to standard error in text and
    // JSON alike.
    const CliResult none = Run({"list"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "No Pinvale device is attached.\n");
    const CliResult noneJson = Run({"--json", "list"});
    EXPECT_EQ(noneJson.out, "");
    EXPECT_EQ(noneJson.err, "No Pinvale device is attached.\n");
}

// Jigs that all carry ID 0 are told apart by their USB serial number, or by
// the port they are plugged into when they have none.
TEST_F(CliTest, SerialAndBusPickTheDeviceFromTheList)
{
    // Each call attaches a device with the given ID, optional serial and bus location; paths count
    // up from sim:0 in order of attaching.
    const auto attach = [&](std::uint8_t id, std::optional<std::string> serial, std::string busLocation) {
        DeviceConfig config;
        config.id = id;
        config.serial = std::move(serial);
        config.busLocation = std::move(busLocation);
        bus.Attach(config);
    };
    // Two devices share ID 0 and differ in serial and bus. The other two share ID 3, have no
    // serial and differ only in bus.
    attach(0, "J-01", "1-1.4");
    attach(0, "J-02", "1-1.5");
    attach(3, std::nullopt, "1-2");
    attach(3, std::nullopt, "1-3");
    struct Case {
        std::vector<std::string> selection;
        std::size_t device;
    };
    // Each case lists selection options and the index of the one device that must get the write.
    // When options are combined, all of them must match.
    const Case cases[] = {
        {{"--serial", "J-02"}, 1},
        {{"--bus", "1-1.4"}, 0},
        {{"--bus=1-3"}, 3},
        {{"--serial", "J-01", "--bus", "1-1.4"}, 0},
        {{"--id", "3", "--bus", "1-2"}, 2},
    };
    for (const Case& c : cases) {
        // All outputs are cleared first, so the only 0x01 left after the write marks the selected
        // device.
        for (std::size_t device = 0; device < 4; ++device) bus.Device(device).Firmware().SetOutputLevels(0);
        std::vector<std::string> args = c.selection;
        args.insert(args.end(), {"write", "PB0"});
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 0) << c.selection[0] << " " << result.err;
        for (std::size_t device = 0; device < 4; ++device) {
            EXPECT_EQ(bus.Device(device).Firmware().OutputLevels(), device == c.device ? 0x01 : 0x00)
                << c.selection[0] << " device " << device;
        }
    }

    // When no device satisfies all the given options together, the command fails with status 1 and
    // the message names every option given.
    CliResult result = Run({"--serial", "J-01", "--bus", "1-2", "read"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: No Pinvale device with serial J-01 on bus 1-2 was found.\n");
    result = Run({"--id", "3", "--serial", "J-01", "read"});
    EXPECT_EQ(result.err, "pinvale: No Pinvale device with ID 3 with serial J-01 was found.\n");
    // Two jigs with the same serial number: the tool will not guess.
    attach(0, "J-01", "1-6");
    // sim:4 now repeats serial J-01 on another port, and sim:0 is cleared so that any write to it
    // would show.
    bus.Device(0).Firmware().SetOutputLevels(0);
    result = Run({"--serial", "J-01", "write", "PB0"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: 2 Pinvale devices with serial J-01 are attached (sim:0, sim:4): pick one with "
                          "--path or --bus.\n");
    // Neither of the two matching devices is written.
    EXPECT_EQ(bus.Device(0).Firmware().OutputLevels(), 0x00);
    EXPECT_EQ(bus.Device(4).Firmware().OutputLevels(), 0x00);
    // A device that cannot be opened shows no serial number: the error says
    // that it may be the one.
    bus.Device(1).Fault().open = true;
    // sim:1 cannot be opened, so its serial cannot be read; it is therefore named as possibly
    // being J-02.
    result = Run({"--serial", "J-02", "read"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.starts_with("pinvale: No Pinvale device with serial J-02 was found. sim:1 is a Pinvale "
                                       "device but you may not open it"))
        << result.err;
}

TEST_F(CliTest, PathSelectsThatDeviceAmongOnesWithTheSameId)
{
    Attach(0);
    auto& second = Attach(0);
    // --path, its short form -d and --path= all select sim:1, before or after the command.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--path", "sim:1", "write", "PB0"},
                                                 {"write", "PB0", "-d", "sim:1"},
                                                 {"write", "--path=sim:1", "PB0"}}) {
        bus.ClearLogs();
        const CliResult result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        // The write is one set report to sim:1 and none to sim:0, though both devices have ID 0.
        EXPECT_EQ(bus.TransfersOf(0).size(), 0u) << args[0];
        EXPECT_EQ(bus.TransfersOf(1).size(), 1u) << args[0];
    }
    EXPECT_EQ(second.Firmware().OutputLevels(), 0x01);

    // A path that no device has fails at open with status 1.
    const CliResult missing = Run({"--path", "sim:5", "read"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "pinvale: Opening the device failed: sim:5: open: no such device.\n");
}

TEST_F(CliTest, VerboseShowsEveryReportOnStandardError)
{
    Attach(6);
    // -v dumps every report on standard error as hex bytes, and standard output carries only the
    // result.
    const CliResult result = Run({"-v", "id"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "device ID: 6\n");
    EXPECT_EQ(result.err, "set 00 82 00 00 00 00 00 00 00\nget 00 40 06 00 00 00 00 00 00\n");

    bus.Device(0).Fault().set = true;
    const CliResult failed = Run({"--verbose", "write", "1"});
    EXPECT_EQ(failed.status, 1);
    // A refused transfer is still dumped, marked as failed, before the error message.
    EXPECT_TRUE(failed.err.starts_with("set 00 00 01 0f 00 00 00 00 00  (transfer failed)\n")) << failed.err;
}

TEST_F(CliTest, OutputThatCannotBeWrittenIsExitStatusOne)
{
    Attach();
    FullBuffer full;
    std::ostream out(&full);
    std::ostringstream err;
    std::istringstream in;
    // JSON, help text and a device list each end with status 1 and this single message on standard
    // error.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "info"}, {"--help"}, {"list"}}) {
        err.str("");
        // A failed write leaves the stream's error flags set. Clearing them makes each run fail
        // only because of FullBuffer, not because of the run before.
        out.clear();
        EXPECT_EQ(pinvale::cli::Run(args, {out, err, in}, environment), 1) << args[0];
        EXPECT_EQ(err.str(), "pinvale: Standard output cannot be written.\n") << args[0];
    }

    int waits = 0;
    environment.sleep = [&](std::chrono::milliseconds) { ++waits; };
    err.str("");
    out.clear();
    EXPECT_EQ(pinvale::cli::Run({"watch"}, {out, err, in}, environment), 1);
    // A waits count of 0 shows watch stopped at its first unwritten line, before any wait.
    EXPECT_EQ(waits, 0) << "watch stops at the first line it cannot write";
}

TEST_F(CliTest, WatchLeavesAnIgnoredCtrlCIgnored)
{
    Attach();
    // SIGINT is ignored before the watch starts; previous keeps the test's own setting so it can
    // be put back.
    const auto previous = std::signal(SIGINT, SIG_IGN);
    int waits = 0;
    environment.sleep = [&](std::chrono::milliseconds) {
        if (++waits == 1) std::raise(SIGINT);  // ignored: the watch goes on
    };
    const CliResult result = Run({"watch", "--count", "3"});
    // Putting previous back returns the handler that was in place when the watch ended.
    const auto during = std::signal(SIGINT, previous);
    EXPECT_EQ(result.status, 0);
    // --count 3 gives two waits, so the SIGINT raised in the first one did not end the watch.
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(during, SIG_IGN) << "SIGINT must stay ignored after the watch";
}
