// Every command of the tool against simulated devices: output, exit status,
// JSON shape, usage errors and the reports that reach the device.
#include "CliFixture.h"
#include "pinvale.h"

#include <csignal>
#include <cstdio>
#include <regex>
#include <thread>

using pinvale::sim::TransferKind;

TEST_F(CliTest, InfoShowsVersionIdLengthModeAndLines)
{
    // Attach takes the device ID first and the firmware version second, as the expected "device
    // ID: 42" and "firmware version: 7" show.
    auto& device = Attach(42, 7);
    // 0x09 sets bit 3 and bit 0, which the output names PB5 and PB0; the same 9 comes back as
    // line_bits in the JSON form.
    device.Firmware().SetExternalLevels(0x09);
    const CliResult text = Run({"info"});
    EXPECT_EQ(text.status, 0) << text.err;
    // In D4A0 all four lines are digital, so every ADC channel prints as --- instead of a number.
    EXPECT_EQ(text.out, "firmware version: 7\ndevice ID: 42\nreport length: 9 bytes\nread mode: D4A0\n"
                        "lines: PB5=1 PB4=0 PB3=0 PB0=1\nanalog: ADC0=--- ADC2=--- ADC3=---\n");
    EXPECT_EQ(text.err, "");

    // In the JSON form, mode_code 64 is the decimal form of 0x40, the code shown as D4A0, and
    // unused ADC channels become null.
    const CliResult json = Run({"--json", "info"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out, "{\"command\":\"info\",\"version\":7,\"id\":42,\"report_length\":9,\"mode\":\"D4A0\","
                        "\"mode_code\":64,\"lines\":{\"PB5\":1,\"PB4\":0,\"PB3\":0,\"PB0\":1},\"line_bits\":9,"
                        "\"analog\":{\"ADC0\":null,\"ADC2\":null,\"ADC3\":null}}\n");
}

TEST_F(CliTest, ReadShowsOnlyWhatTheModeMakesMeaningful)
{
    // Each case pairs a mode code with the text line it must print and the end of the JSON object
    // it must produce; the JSON head is checked separately, so the mode name need not be repeated
    // there.
    struct Case {
        std::uint8_t mode;
        const char* text;
        const char* jsonTail;
    };
    // Each step from D4A0 to D1A3 turns one more line, from PB5 downwards, into an analog input.
    // In D3A1, PB5 shows --- and ADC0 its value, and line_bits drops bit 3, so 0x09 becomes 1. The
    // unknown code 0x55 is named "unknown" and shows all four lines as digital.
    const Case cases[] = {
        {0x40, "mode D4A0  PB5=1 PB4=0 PB3=0 PB0=1  ADC0=--- ADC2=--- ADC3=---",
         "\"lines\":{\"PB5\":1,\"PB4\":0,\"PB3\":0,\"PB0\":1},\"line_bits\":9,"
         "\"analog\":{\"ADC0\":null,\"ADC2\":null,\"ADC3\":null}}"},
        {0x41, "mode D3A1  PB5=--- PB4=0 PB3=0 PB0=1  ADC0=256 ADC2=--- ADC3=---",
         "\"lines\":{\"PB5\":null,\"PB4\":0,\"PB3\":0,\"PB0\":1},\"line_bits\":1,"
         "\"analog\":{\"ADC0\":256,\"ADC2\":null,\"ADC3\":null}}"},
        {0x42, "mode D2A2  PB5=--- PB4=--- PB3=0 PB0=1  ADC0=256 ADC2=1023 ADC3=---",
         "\"lines\":{\"PB5\":null,\"PB4\":null,\"PB3\":0,\"PB0\":1},\"line_bits\":1,"
         "\"analog\":{\"ADC0\":256,\"ADC2\":1023,\"ADC3\":null}}"},
        {0x43, "mode D1A3  PB5=--- PB4=--- PB3=--- PB0=1  ADC0=256 ADC2=1023 ADC3=65535",
         "\"lines\":{\"PB5\":null,\"PB4\":null,\"PB3\":null,\"PB0\":1},\"line_bits\":1,"
         "\"analog\":{\"ADC0\":256,\"ADC2\":1023,\"ADC3\":65535}}"},
        {0x55, "mode unknown  PB5=1 PB4=0 PB3=0 PB0=1  ADC0=--- ADC2=--- ADC3=---",
         "\"lines\":{\"PB5\":1,\"PB4\":0,\"PB3\":0,\"PB0\":1},\"line_bits\":9,"
         "\"analog\":{\"ADC0\":null,\"ADC2\":null,\"ADC3\":null}}"},
    };
    for (const Case& c : cases) {
        // Reset drops the device attached in the previous pass, so Attach() gives one fresh device
        // with default state at the same path each time.
        bus.Reset();
        auto& firmware = Attach().Firmware();
        firmware.SetExternalLevels(0x09);
        firmware.SetMode(c.mode);
        // SetAnalog channels 0, 1 and 2 appear as ADC0, ADC2 and ADC3. 65535 checks that the full
        // 16-bit value prints without clipping.
        firmware.SetAnalog(0, 256);
        firmware.SetAnalog(1, 1023);
        firmware.SetAnalog(2, 65535);
        const CliResult text = Run({"read"});
        EXPECT_EQ(text.status, 0);
        EXPECT_EQ(text.out, std::string(c.text) + "\n");
        // --json is accepted after the command too, not only before it.
        const CliResult json = Run({"read", "--json"});
        EXPECT_EQ(json.status, 0);
        // The mode code prints in decimal, so 0x41 must appear as 65.
        EXPECT_NE(json.out.find("\"mode_code\":" + std::to_string(c.mode) + ","), std::string::npos) << json.out;
        EXPECT_TRUE(json.out.starts_with("{\"command\":\"read\",\"mode\":")) << json.out;
        EXPECT_TRUE(json.out.ends_with(std::string(c.jsonTail) + "\n")) << json.out;
    }
}

TEST_F(CliTest, WriteDirAndModeReachTheDevice)
{
    auto& firmware = Attach().Firmware();
    // Line names joined by commas build a direction mask. PB4, PB3 and PB0 are bits 2, 1 and 0,
    // giving 0x07, and PB5 stays an input.
    CliResult result = Run({"dir", "PB4,PB3,PB0"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "directions 0x07: PB5=input PB4=output PB3=output PB0=output\n");
    EXPECT_EQ(firmware.Directions(), 0x07);

    // A 0b prefix is read as binary. Without --mask the write covers all four lines, mask 0x0F.
    result = Run({"write", "0b0101"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "wrote data 0x05 under mask 0x0F\n");
    EXPECT_EQ(firmware.OutputLevels(), 0x05);

    // Only PB4 changes under mask PB4.
    result = Run({"--json", "write", "0", "--mask", "PB4"});
    EXPECT_EQ(result.out, "{\"command\":\"write\",\"data\":0,\"mask\":4}\n");
    // Levels were 0x05, that is PB4 (bit 2) and PB0. Data 0 under mask 0x04 clears only bit 2,
    // which leaves 0x01.
    EXPECT_EQ(firmware.OutputLevels(), 0x01);
    // In the last report sent, byte 1 is the command, byte 2 the data and byte 3 the mask, so this
    // is data 0 under mask PB4.
    const auto& last = bus.Transfers().back();
    EXPECT_EQ(std::vector<std::uint8_t>(last.bytes.begin(), last.bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x04}));

    // Mode names match regardless of case, as the lowercase d1a3 below shows. The firmware then
    // holds 0x42 for D2A2, and 67 (0x43) for D1A3.
    result = Run({"mode", "D2A2"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "read mode D2A2\n");
    EXPECT_EQ(firmware.Mode(), 0x42);
    EXPECT_EQ(Run({"--json", "mode", "d1a3"}).out, "{\"command\":\"mode\",\"mode\":\"D1A3\",\"mode_code\":67}\n");

    // A hexadecimal value sets the direction mask directly; 0x0F makes all four lines outputs.
    result = Run({"--json", "dir", "0x0F"});
    EXPECT_EQ(result.out, "{\"command\":\"dir\",\"directions\":15,\"lines\":{\"PB5\":\"output\",\"PB4\":\"output\","
                          "\"PB3\":\"output\",\"PB0\":\"output\"}}\n");
}

// Several commands in one run, in turn on one device; a usage error in any
// of them runs none.
TEST_F(CliTest, SeveralCommandsRunInTurnOnOneDevice)
{
    // The device and its state persist across all cases below. The third case's read therefore
    // sees D4A0, which the second case set back.
    Attach(3).Firmware().SetAnalog(0, 512);
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
    };
    // Options such as --json apply to every command of the run wherever they stand: in the second
    // case --json follows id and version, yet all three print JSON. In the dir/write/read case,
    // PB0 made an output and written high reads back as 1. The last four cases are usage errors
    // and print nothing.
    const Case cases[] = {
        {{"mode", "d2a2", "read"}, 0,
         "read mode D2A2\nmode D2A2  PB5=--- PB4=--- PB3=0 PB0=0  ADC0=512 ADC2=0 ADC3=---\n"},
        {{"id", "version", "--json", "mode", "D4A0"}, 0,
         "{\"command\":\"id\",\"id\":3,\"written\":false}\n{\"command\":\"version\",\"version\":1}\n"
         "{\"command\":\"mode\",\"mode\":\"D4A0\",\"mode_code\":64}\n"},
        {{"dir", "PB0", "write", "1", "--mask", "PB0", "read"}, 0,
         "directions 0x01: PB5=input PB4=input PB3=input PB0=output\nwrote data 0x01 under mask 0x01\n"
         "mode D4A0  PB5=0 PB4=0 PB3=0 PB0=1  ADC0=--- ADC2=--- ADC3=---\n"},
        {{"raw", "--set", "0082", "--get", "id"}, 0, "set 00 82 00 00 00 00 00 00 00\nget 00 40 03 00 00 00 00 00 00\n"
                                                      "device ID: 3\n"},
        {{"mode", "d2a2", "read", "extra"}, 2, ""},
        {{"mode", "d2a2", "frobnicate"}, 2, ""},
        {{"mode", "read"}, 2, ""},
        {{"read", "help"}, 2, ""},
    };
    for (const Case& c : cases) {
        // The trace names the first and last argument, so a failure points at its case.
        SCOPED_TRACE(c.args.front() + " ... " + c.args.back());
        // ClearLogs empties the transfer and call logs but keeps the device and its state, so each
        // case is checked only on its own traffic.
        bus.ClearLogs();
        const CliResult result = Run(c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        // The whole command line is parsed before anything runs, so even the valid leading
        // commands of a failing case must not reach the device.
        if (c.status == 2) {
            EXPECT_TRUE(bus.Transfers().empty()) << "a usage error runs no command";
        }
        // Counting Open calls checks that chained commands reuse one opened device instead of
        // reopening it for each command.
        const auto opens = std::count_if(bus.Calls().begin(), bus.Calls().end(),
                                         [](const auto& call) { return call.operation == pinvale::sim::HidOperation::Open; });
        EXPECT_LE(opens, 1) << "the commands share one open device";
    }
}

TEST_F(CliTest, IdAndVersionReadAndWrite)
{
    // The device has ID 3 and firmware version 9.
    auto& firmware = Attach(3, 9).Firmware();
    EXPECT_EQ(Run({"version"}).out, "firmware version: 9\n");
    EXPECT_EQ(Run({"--json", "version"}).out, "{\"command\":\"version\",\"version\":9}\n");
    EXPECT_EQ(Run({"id"}).out, "device ID: 3\n");

    // The new ID is given in hexadecimal: 0xC8 is 200. Writing reports written true, while a plain
    // read of the ID afterwards reports written false.
    const CliResult written = Run({"--json", "id", "0xC8"});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.out, "{\"command\":\"id\",\"id\":200,\"written\":true}\n");
    EXPECT_EQ(firmware.Id(), 200);
    EXPECT_EQ(Run({"--json", "id"}).out, "{\"command\":\"id\",\"id\":200,\"written\":false}\n");
    // Nothing is left pending in the device after the value requests.
    EXPECT_FALSE(firmware.PendingValue().has_value());
}

TEST_F(CliTest, IdSelectsOneOfTwoDevices)
{
    // Two devices with different IDs are attached; when no --id is given, the first one attached
    // answers.
    auto& first = Attach(3);
    auto& second = Attach(7);
    EXPECT_EQ(Run({"id"}).out, "device ID: 3\n") << "without --id the first device answers";
    EXPECT_EQ(Run({"--id", "7", "id"}).out, "device ID: 7\n");

    // PB0 alone as data writes 0x01 under the default full mask, only on the device with ID 7.
    EXPECT_EQ(Run({"--id", "7", "write", "PB0"}).status, 0);
    EXPECT_EQ(second.Firmware().OutputLevels(), 0x01);
    EXPECT_EQ(first.Firmware().OutputLevels(), 0x00);
    // --id may also follow the command.
    EXPECT_EQ(Run({"write", "PB5", "--id=3"}).status, 0);
    // PB5 is bit 3, so the first device now holds 0x08 while the second keeps its 0x01.
    EXPECT_EQ(first.Firmware().OutputLevels(), 0x08);
    EXPECT_EQ(second.Firmware().OutputLevels(), 0x01);

    // An ID with no device behind it is a runtime failure, status 1, not a usage error, and
    // nothing reaches standard output.
    const CliResult missing = Run({"--id", "5", "read"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "pinvale: No Pinvale device with ID 5 was found.\n");
}

TEST_F(CliTest, NoDeviceIsExitStatusOneWithTheLibrarysReason)
{
    // With nothing attached, a device command fails with status 1 and prints the library's reason
    // after the program name.
    CliResult result = Run({"read"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: No Pinvale device was found.\n");

    // Fault().open makes the only device refuse to open, and the wording then depends on the
    // platform.
    Attach().Fault().open = true;
    result = Run({"--json", "info"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
#if defined(__linux__)
    // On Linux the message points at the installed udev rule; only its start and end are checked,
    // because the install directory can vary.
    EXPECT_TRUE(result.err.starts_with("pinvale: sim:0 is a Pinvale device but you may not open it: see the udev "
                                       "rule installed at /"))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("/70-pinvale.rules.\n")) << result.err;
#else
    EXPECT_EQ(result.err, "pinvale: sim:0 is a Pinvale device but you may not open it (sim:0: open: permission denied).\n");
#endif

    // A busy device reached by --path is reported as a failed open, not as a matter of permission.
    bus.Device(0).Fault().openRefusal = pinvale::sim::OpenRefusal::Busy;
    result = Run({"--path", "sim:0", "read"});
    EXPECT_EQ(result.err, "pinvale: Opening the device failed: sim:0: open: the device is busy.\n");
}

TEST_F(CliTest, FailedTransfersAreExitStatusOne)
{
    auto& device = Attach();
    // With get reports refused, every command that reads, such as read or version, fails with
    // status 1.
    device.Fault().get = true;
    CliResult result = Run({"read"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: Reading the line state from the device failed: sim:0: get feature report: the "
                          "simulated device refused.\n");
    EXPECT_EQ(Run({"version"}).status, 1);

    device.Fault().get = false;
    device.Fault().set = true;
    // Each names its step and gives the library's detail.
    const struct {
        std::vector<std::string> args;
        const char* step;
    } sets[] = {{{"write", "1"}, "Writing the lines"},
                {{"dir", "1"}, "Setting the line directions"},
                {{"mode", "D4A0"}, "Setting the read mode"},
                {{"id", "4"}, "Writing the device ID"}};
    for (const auto& set : sets) {
        result = Run(set.args);
        EXPECT_EQ(result.status, 1) << set.args[0];
        EXPECT_EQ(result.out, "") << set.args[0];
        EXPECT_EQ(result.err, std::string("pinvale: ") + set.step +
                                  " failed: sim:0: set feature report: the simulated device refused.\n");
    }
    // bench goes on through failed transfers and counts them. All three writes fail while the
    // three reads succeed, and any failure gives status 1.
    result = Run({"bench", "--count", "3"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "pinvale: 3 of 3 writes and 0 of 3 reads failed.\n");
}

TEST_F(CliTest, UsageErrorsNameTheValueAndTouchNoDevice)
{
    Attach();
    struct Case {
        std::vector<std::string> args;
        std::string messagePart;
    };
    // Each case gives an argument list and a part of the single-line error it must produce. Every
    // case must end with status 2, no standard output and no transfer. The last three cases check
    // that a 120 KiB argument is cut to 60 characters plus an ellipsis, and that an escape
    // sequence and a newline are shown as \x1B and \x0A.
    const Case cases[] = {
        {{}, "a command is missing"},
        {{"frobnicate"}, "'frobnicate' is not a pinvale command"},
        {{"--bogus"}, "'--bogus' is not an option of pinvale"},
        {{"read", "--bogus"}, "'--bogus' is not an option of read"},
        {{"read", "extra"}, "'extra' is one argument too many"},
        {{"write"}, "DATA"},
        {{"write", "PB7"}, "'PB7' is not a line name"},
        {{"write", "0x10"}, "'0x10' is out of range"},
        {{"write", "9", "--mask", "0b10000"}, "'0b10000' is out of range"},
        {{"write", "1", "--mask"}, "--mask needs a value"},
        {{"dir", "PB5,,PB0"}, "'PB5,,PB0'"},
        {{"mode", "d5a0"}, "'d5a0' is not a read mode"},
        {{"id", "256"}, "'256' is out of range"},
        {{"--id", "255", "read"}, "'255' is out of range: --id goes from 0 to 254"},
        {{"--id", "seven", "read"}, "'seven' is not a number"},
        {{"read", "--id"}, "--id needs a device ID"},
        {{"watch", "--interval", "fast"}, "'fast' is not a number"},
        {{"watch", "--count", "0"}, "'0' is out of range: --count goes from 1 to 1000000000."},
        {{"watch", "--interval", "0"}, "'0' is out of range: --interval goes from 1 to 3600000."},
        {{"watch", "--interval", "3600001"}, "'3600001' is out of range: --interval goes from 1 to 3600000."},
        {{"bench", "--count", "0"}, "'0' is out of range: --count goes from 1 to 10000000."},
        {{"--id", "3", "--path", "sim:0", "read"}, "--path picks the device on its own"},
        {{"read", "-d", "sim:0", "--id=3"}, "--path picks the device on its own"},
        {{"read", "-d", "sim:0", "--serial", "J-01"}, "--path picks the device on its own"},
        {{"--bus", "1-2", "--path", "sim:0", "read"}, "--path picks the device on its own"},
        {{"read", "--path"}, "--path needs a device path"},
        {{"read", "--serial"}, "--serial needs the device's USB serial number"},
        {{"--bus=", "read"}, "--bus needs the device's USB port chain"},
        {{"--id", "3", "list"}, "--id, --path, --serial and --bus do not apply"},
        {{"--bus", "1-2", "list"}, "--id, --path, --serial and --bus do not apply"},
        {{"raw"}, "raw: give --set HEX, --get, or both"},
        {{"raw", "--set", "00 8g"}, "'00 8g' is not hexadecimal"},
        {{"raw", "--set", "008"}, "'008' is not a whole number of bytes"},
        {{"raw", "--set", "00:01:02:03:04:05:06:07:08:09"}, "has 10 bytes; the device's report has 9"},
        {{"watch", "--csv", "--json"}, "--csv and --json each choose the format"},
        {{"watch", "--csv", "--output", "log.csv"}, "--output chooses the format by the file's extension"},
        {{"watch", "--output", "log.txt"}, "'log.txt' has no capture format: name the file .csv, .json, .vcd or .sr."},
        {{"watch", "--output"}, "--output needs a value"},
        {{"fuse-reset", "--trace", "reset.sr"}, "the trace 'reset.sr' is a value change dump: name it .vcd."},
        {{"help", "frobnicate"}, "'frobnicate' is not a pinvale command"},
        {{"bench", "--count", "-5"}, "'-5'"},
        {{"fuse-reset", "--yes=1"}, "--yes takes no value"},
        // A huge argument is cut and a control byte shown escaped: one short line.
        {{"write", std::string(120 * 1024, '9')}, "'" + std::string(60, '9') + "\u2026' is out of range"},
        {{"read", "\x1b[2J\n"}, "'\\x1B[2J\\x0A' is one argument too many"},
        {{std::string(200, 'x')}, "'" + std::string(60, 'x') + "\u2026' is not a pinvale command"},
    };
    for (const Case& c : cases) {
        bus.ClearLogs();
        const CliResult result = Run(c.args);
        // Only the first argument labels a failure; some cases have arguments far too long to
        // print whole.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_TRUE(result.err.starts_with("pinvale: ")) << result.err;
        EXPECT_NE(result.err.find(c.messagePart), std::string::npos) << result.err;
        // The message stays one line even when the argument contains a newline or is huge.
        EXPECT_EQ(CountLines(result.err), 1u) << result.err;
        // The 300-byte bound only holds if long arguments are really cut.
        EXPECT_LT(result.err.size(), 300u) << shown.substr(0, 80);
        EXPECT_TRUE(bus.Transfers().empty()) << shown;
    }
}

// Every line of a help text fits an 80-column terminal.
void ExpectFitsATerminal(const std::string& help)
{
    // getline splits on newlines and yields no empty extra line after the final newline, so only
    // real lines are measured.
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(CliTest, HelpAndVersionNeedNoDevice)
{
    // Every command the tool has; each must appear in the tool's help and have its own help,
    // reachable two ways.
    const std::vector<std::string> commands = {"list", "scan",    "info",  "read", "watch",      "write", "dir",
                                               "mode", "id",      "version", "raw", "bench", "fuse-reset", "help"};
    const CliResult tool = Run({"--help"});
    EXPECT_EQ(tool.status, 0);
    EXPECT_TRUE(tool.out.starts_with("Usage: pinvale [--id N] [--serial S] [--bus PORTS] [--json] [-v]\n"
                                     "               COMMAND [ARGS] [COMMAND [ARGS]]...\n"
                                     "       pinvale --path PATH [--json] [-v] COMMAND [ARGS]...\n"))
        << tool.out;
    ExpectFitsATerminal(tool.out);
    EXPECT_EQ(Run({"help"}).out, tool.out);
    for (const std::string& command : commands) {
        // Commands are listed indented by two spaces and followed by a space, so "\n  id " cannot
        // match inside another word.
        EXPECT_NE(tool.out.find("\n  " + command + " "), std::string::npos) << command;
        const CliResult help = Run({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_TRUE(help.out.starts_with("Usage: pinvale [OPTIONS] " + command)) << help.out;
        ExpectFitsATerminal(help.out);
        EXPECT_EQ(help.err, "");
        // help COMMAND must print exactly what COMMAND --help prints.
        const CliResult named = Run({"help", command});
        EXPECT_EQ(named.status, 0) << command;
        EXPECT_EQ(named.out, help.out) << "help " << command;
    }
    // Help wins over arguments that would be wrong.
    EXPECT_EQ(Run({"write", "PB9", "--help"}).status, 0);

    // The library's version is named too: it may have been updated on its own.
    const std::string version = "pinvale " PINVALE_EXPECTED_VERSION " (library MorvikPinvale " +
                                std::string(pinvale_library_version()) + ")\n";
    EXPECT_EQ(Run({"--version"}).out, version);
    // -V is the short form of --version.
    EXPECT_EQ(Run({"-V"}).out, version);
    EXPECT_EQ(Run({"--json", "--version"}).out, "{\"tool\":\"pinvale\",\"version\":\"" PINVALE_EXPECTED_VERSION
                                                 "\",\"library_version\":\"" + std::string(pinvale_library_version()) +
                                                 "\"}\n");
    // No HID call at all, not even a device list: help and version never touch the bus.
    EXPECT_TRUE(bus.Calls().empty());
}

TEST_F(CliTest, TheSimulatedProgramNamesItself)
{
    // The program name taken from the environment replaces pinvale in the usage lines, in the
    // version line and in the error prefix.
    environment.program = "pinvale-sim";
    EXPECT_TRUE(Run({"--help"}).out.starts_with("Usage: pinvale-sim [--id N]"));
    EXPECT_TRUE(Run({"help", "read"}).out.starts_with("Usage: pinvale-sim [OPTIONS] read"));
    EXPECT_TRUE(Run({"--version"}).out.starts_with("pinvale-sim " PINVALE_EXPECTED_VERSION " (library"));
    const CliResult wrong = Run({"frobnicate"});
    EXPECT_EQ(wrong.err, "pinvale-sim: 'frobnicate' is not a pinvale-sim command; see 'pinvale-sim --help'.\n");
}

TEST_F(CliTest, RawSendsAndGetsWholeReports)
{
    Attach(5, 2);
    // Hex bytes may be separated by spaces, or by colons as below. A short report is padded with
    // zeros to the nine bytes of the report. In the reply, 05 matches this device's ID 5.
    const CliResult both = Run({"raw", "--set", "00 82", "--get"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, "set 00 82 00 00 00 00 00 00 00\nget 00 40 05 00 00 00 00 00 00\n");
    ASSERT_EQ(bus.Transfers().size(), 2u);
    EXPECT_EQ(bus.Transfers()[0].bytes, (std::vector<std::uint8_t>{0x00, 0x82, 0, 0, 0, 0, 0, 0, 0}));

    const CliResult json = Run({"--json", "raw", "--set=00:81", "--get"});
    // In JSON each report is one hex string without separators.
    EXPECT_EQ(json.out, "{\"command\":\"raw\",\"set\":\"008100000000000000\",\"get\":\"004002000000000000\"}\n");

    bus.ClearLogs();
    // A set alone sends no get. 0000090F is a write of data 09 under mask 0F, as the firmware's
    // output levels confirm.
    const CliResult setOnly = Run({"raw", "--set", "0000090F"});
    EXPECT_EQ(setOnly.out, "set 00 00 09 0f 00 00 00 00 00\n");
    EXPECT_EQ(CountTransfers(TransferKind::Get), 0u);
    EXPECT_EQ(bus.Device(0).Firmware().OutputLevels(), 0x09);

    // A refused get fails with status 1 and names the step that failed.
    bus.Device(0).Fault().get = true;
    const CliResult failed = Run({"raw", "--get"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.err.starts_with("pinvale: Getting a report failed: sim:0: ")) << failed.err;
}

TEST_F(CliTest, BenchTimesBothDirectionsWithoutChangingAnyLine)
{
    auto& firmware = Attach().Firmware();
    // All lines are outputs at 0x05, so a bench write that changed any line would show in
    // OutputLevels afterwards.
    firmware.SetDirections(0x0F);
    firmware.SetOutputLevels(0x05);
    const CliResult text = Run({"bench", "--count", "5"});
    EXPECT_EQ(text.status, 0) << text.err;
    // A run far shorter than a millisecond still has a rate.
    const std::regex format(R"(write time = \d+\[ms\] --> 4bit x \d+\.\dtimes/sec
read time = \d+\[ms\] --> 4bit x \d+\.\dtimes/sec
)");
    EXPECT_TRUE(std::regex_match(text.out, format)) << text.out;
    // --count 5 gives exactly five write reports and five read reports.
    EXPECT_EQ(CountTransfers(TransferKind::Set), 5u);
    EXPECT_EQ(CountTransfers(TransferKind::Get), 5u);
    for (const auto& transfer : bus.Transfers()) {
        if (transfer.kind != TransferKind::Set) continue;
        EXPECT_EQ(transfer.bytes[1], pinvale::CMD_WRITE_DATA);
        EXPECT_EQ(transfer.bytes[3], 0x00) << "mask 0 changes no line";
    }
    EXPECT_EQ(firmware.OutputLevels(), 0x05);

    // Without --count the bench runs 1000 of each. write_ns and read_ns must be nonzero, and that
    // keeps the rate finite for a run under a millisecond.
    const CliResult json = Run({"--json", "bench"});
    EXPECT_EQ(json.status, 0);
    const std::regex shape(R"(\{"command":"bench","count":1000,"write_ms":\d+,"write_ns":[1-9]\d*,)"
                           R"("write_per_second":\d+\.\d,"write_failures":0,"read_ms":\d+,"read_ns":[1-9]\d*,)"
                           R"("read_per_second":\d+\.\d,"read_failures":0\}
)");
    EXPECT_TRUE(std::regex_match(json.out, shape)) << json.out;
}

// Each option's default in the help is the one the command takes when the
// option is left out.
TEST_F(CliTest, HelpStatesTheDefaultsTheCommandsUse)
{
    Attach();
    std::vector<std::chrono::milliseconds> waits;
    // Recording the sleeps captures the interval watch really uses by default; two reads need
    // exactly one wait between them.
    environment.sleep = [&](std::chrono::milliseconds interval) { waits.push_back(interval); };
    ASSERT_EQ(Run({"watch", "--count", "2"}).status, 0);
    ASSERT_EQ(waits.size(), 1u);
    const std::string watchHelp = Run({"watch", "--help"}).out;
    EXPECT_NE(watchHelp.find("between reads (default " + std::to_string(waits[0].count()) + ")"), std::string::npos)
        << watchHelp;

    std::smatch match;
    const std::string bench = Run({"--json", "bench"}).out;
    // The default count is read from the bench's own JSON, so help and behaviour are compared
    // directly instead of against a number fixed in the test.
    ASSERT_TRUE(std::regex_search(bench, match, std::regex(R"("count":(\d+))")));
    const std::string benchHelp = Run({"bench", "--help"}).out;
    EXPECT_NE(benchHelp.find("per run (default " + match[1].str() + ")"), std::string::npos) << benchHelp;

    const std::string write = Run({"--json", "write", "0"}).out;
    ASSERT_TRUE(std::regex_search(write, match, std::regex(R"("mask":(\d+))")));
    char mask[8];
    // The JSON gives the default mask in decimal and the help shows it as two-digit uppercase hex,
    // so 15 is compared as 0x0F.
    std::snprintf(mask, sizeof mask, "0x%02X", std::stoi(match[1].str()));
    const std::string writeHelp = Run({"write", "--help"}).out;
    EXPECT_NE(writeHelp.find(std::string("to change (default ") + mask + ","), std::string::npos) << writeHelp;
}

TEST_F(CliTest, WatchPrintsALinePerMeaningfulChange)
{
    auto& firmware = Attach().Firmware();
    int waits = 0;
    // Each wait changes the device before the next read, so seven reads mean six waits. The first
    // read always prints, which gives four lines: the start state, the rise of PB0, the mode
    // switch (which also reveals ADC0 at 700), and ADC0 moving to 701.
    environment.sleep = [&](std::chrono::milliseconds interval) {
        EXPECT_EQ(interval.count(), 20);
        ++waits;
        if (waits == 2) firmware.SetExternalLevels(0x01);  // PB0 rises: a line
        if (waits == 3) firmware.SetAnalog(0, 700);         // unused in D4A0: no line
        if (waits == 4) firmware.SetMode(0x41);             // mode and ADC0 now matter: a line
        if (waits == 5) firmware.SetExternalLevels(0x09);  // PB5 is analog now: no line
        if (waits == 6) firmware.SetAnalog(0, 701);         // ADC0 changes: a line
    };
    const CliResult text = Run({"watch", "--interval", "20", "--count", "7"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(waits, 6);
    // Each read is one get report, with no extra read at the start or the end.
    EXPECT_EQ(CountTransfers(TransferKind::Get), 7u);
    // Each line begins with the elapsed milliseconds, right-aligned with leading spaces.
    const std::regex lines(R"( +\d+ ms  mode D4A0  PB5=0 PB4=0 PB3=0 PB0=0  ADC0=--- ADC2=--- ADC3=---
 +\d+ ms  mode D4A0  PB5=0 PB4=0 PB3=0 PB0=1  ADC0=--- ADC2=--- ADC3=---
 +\d+ ms  mode D3A1  PB5=--- PB4=0 PB3=0 PB0=1  ADC0=700 ADC2=--- ADC3=---
 +\d+ ms  mode D3A1  PB5=--- PB4=0 PB3=0 PB0=1  ADC0=701 ADC2=--- ADC3=---
)");
    EXPECT_TRUE(std::regex_match(text.out, lines)) << text.out;

    waits = 0;
    // The device goes back to its start state, so the JSON run sees the same changes and again
    // prints four objects.
    firmware.SetMode(0x40);
    firmware.SetExternalLevels(0);
    firmware.SetAnalog(0, 0);
    // The name=value form is accepted for both --count and --interval.
    const CliResult json = Run({"--json", "watch", "--count=7", "--interval=20"});
    ASSERT_EQ(CountLines(json.out), 4u) << json.out;
    const std::regex objectLine(R"(\{"command":"watch","time_ms":\d+,"mode":"D[0-9]A[0-9]","mode_code":\d+,.*\}
)");
    std::istringstream stream(json.out);
    for (std::string line; std::getline(stream, line);) EXPECT_TRUE(std::regex_match(line + "\n", objectLine)) << line;
}

TEST_F(CliTest, WatchLogsEveryReadAsCsvOrJson)
{
    auto& firmware = Attach().Firmware();
    int waits = 0;
    environment.sleep = [&](std::chrono::milliseconds interval) {
        EXPECT_EQ(interval.count(), 100);
        // The mode switches to D2A2 between the second and third reads.
        if (++waits == 2) firmware.SetMode(0x42);
    };
    firmware.SetAnalog(0, 512);
    firmware.SetExternalLevels(0x01);
    // --all prints every read, not only changes. CSV leaves a cell empty where the mode makes a
    // value meaningless, so from the third row PB5 and PB4 go blank while ADC0 and ADC2 (still 0)
    // fill in.
    const CliResult csv = Run({"watch", "--all", "--csv", "--interval", "100", "--count", "4"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    const std::regex table(R"(time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3
\d+,D4A0,0,0,0,1,,,
\d+,D4A0,0,0,0,1,,,
\d+,D2A2,,,0,1,512,0,
\d+,D2A2,,,0,1,512,0,
)");
    EXPECT_TRUE(std::regex_match(csv.out, table)) << csv.out;

    const CliResult json = Run({"--json", "watch", "--all", "--interval", "100", "--count", "3"});
    EXPECT_EQ(CountLines(json.out), 3u) << "every read, also the unchanged ones";
    // Without --all the unchanging state prints once, under the header.
    const CliResult changes = Run({"watch", "--csv", "--interval", "100", "--count", "3"});
    EXPECT_EQ(CountLines(changes.out), 2u) << "without --all: the header and the one state";
}

TEST_F(CliTest, WatchStopsCleanlyOnCtrlC)
{
    // On Windows the runtime calls the SIGINT handler on the thread of its
    // console control handler; raise() from a second thread does the same.
    struct Case {
        const char* delivery;
        void (*ctrlC)();
    };
    // Both cases raise SIGINT inside the third wait: either on the thread running the watch, or
    // from a helper thread that is joined before the wait returns.
    const Case cases[] = {
        {"on the watching thread", [] { std::raise(SIGINT); }},
        {"on another thread", [] { std::thread([] { std::raise(SIGINT); }).join(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delivery);
        // Reset and re-attach, so each case starts with one fresh device and empty logs.
        bus.Reset();
        auto& device = Attach();
        int waits = 0;
        environment.sleep = [&](std::chrono::milliseconds) {
            if (++waits == 3) c.ctrlC();
            if (waits == 10) device.Unplug();  // ends a watch that ignored Ctrl-C
        };
        // Without --count the watch runs until it is stopped; Ctrl-C ends it with status 0 and no
        // error text.
        const CliResult result = Run({"watch"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        // Exactly three waits and three reads: the read after the interrupted wait never happens.
        // Nothing changed, so only the first state was printed.
        EXPECT_EQ(waits, 3);
        EXPECT_EQ(CountTransfers(TransferKind::Get), 3u) << "no read after the interrupt";
        EXPECT_EQ(CountLines(result.out), 1u);
        // The tool's handler is gone again: the previous disposition is back.
        EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_DFL);
    }
}

TEST_F(CliTest, WatchStopsWhenTheDeviceFails)
{
    auto& device = Attach();
    int waits = 0;
    environment.sleep = [&](std::chrono::milliseconds) {
        // Unplugging in the second wait makes the third read fail. The first state is already
        // printed, so standard output keeps that one line and the status is 1.
        if (++waits == 2) device.Unplug();
    };
    const CliResult result = Run({"watch"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(CountLines(result.out), 1u);
    EXPECT_EQ(result.err, "pinvale: Reading the line state from the device failed: sim:0: get feature report: the "
                          "device is gone.\n");
}
