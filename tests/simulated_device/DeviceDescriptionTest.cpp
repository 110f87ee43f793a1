// Simulated devices described by text: the parser, the attaching of what it
// describes, and the bus taking its devices from PINVALE_SIM_DEVICES.
#include "DeviceDescription.h"
#include "PinvaleBuildConfig.h"
#include "SimulatedBusFixture.h"
#include "pinvale.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace pinvale::sim;
using pinvale::ReadMode;

namespace {

// The values one parsed device must carry. The three adc values are compared as one array in the
// order adc0, adc2, adc3; the text fields and the chip are compared directly.
struct ExpectedDevice {
    int id, version, length, lines, adc0, adc2, adc3;
    std::string manufacturer, product;
    WiredChip chip;
};

// The manufacturer a device gets when its text names none, as the GOOD cases expect for every
// device without a manufacturer key.
const std::string OURS = PINVALE_MANUFACTURER;

// A text that must parse, with its devices listed in the order they are written.
struct GoodCase {
    const char* text;
    std::vector<ExpectedDevice> devices;
};

const GoodCase GOOD[] = {
    {"", {}},
    {"  ", {}},
    {"id=0", {{0, 1, 9, 0, 0, 0, 0, OURS, "Pinvale", WiredChip::None}}},
    {"id=7,version=3,adc0=512;id=3,manufacturer=other",
     {{7, 3, 9, 0, 512, 0, 0, OURS, "Pinvale", WiredChip::None},
      {3, 1, 9, 0, 0, 0, 0, "other", "Pinvale", WiredChip::None}}},
    {"id=255,version=0,length=4096,lines=15,adc0=65535,adc2=0x10,adc3=0XFFFF",
     {{255, 0, 4096, 15, 65535, 16, 65535, OURS, "Pinvale", WiredChip::None}}},
    {" length = 1 , lines=0x0a , chip = attiny45 , product = Pin vale ",
     {{0, 1, 1, 10, 0, 0, 0, OURS, "Pin vale", WiredChip::Attiny45}}},
    {"manufacturer=,product=", {{0, 1, 9, 0, 0, 0, 0, "", "", WiredChip::None}}},
};

// An absent serial stays std::nullopt, which is distinct from an empty serial, while an absent bus
// location is the empty string.
TEST(DeviceDescription, SerialAndBusLocationAreTaken)
{
    const DescriptionResult result = ParseDeviceDescriptions("id=1,serial=J-01,bus=1-1.4;id=2");
    ASSERT_TRUE(result.Ok()) << result.error;
    ASSERT_EQ(result.devices.size(), 2u);
    EXPECT_EQ(result.devices[0].config.serial, std::optional<std::string>("J-01"));
    EXPECT_EQ(result.devices[0].config.busLocation, "1-1.4");
    EXPECT_EQ(result.devices[1].config.serial, std::nullopt) << "no serial number unless one is given";
    EXPECT_EQ(result.devices[1].config.busLocation, "");
}

// The state a device starts in: its read mode, directions and output levels.
TEST(DeviceDescription, StartingModeDirectionsAndOutputsAreTaken)
{
    // One text with the mode, direction bits and output bits its first device must start with.
    struct StartCase {
        const char* text;
        ReadMode mode;
        int directions, outputs;
    };
    // Without a mode key the mode is D4A0. Mode names match in any letter case, and directions and
    // outputs take decimal or hex.
    const StartCase cases[] = {
        {"id=1", ReadMode::D4A0, 0, 0},
        {"mode=D2A2", ReadMode::D2A2, 0, 0},
        {"mode=d1a3,directions=0x09,outputs=1", ReadMode::D1A3, 9, 1},
        {"mode = d3A1 , directions=15, outputs=15", ReadMode::D3A1, 15, 15},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.text);
        const DescriptionResult result = ParseDeviceDescriptions(c.text);
        ASSERT_TRUE(result.Ok()) << result.error;
        EXPECT_EQ(result.devices.at(0).mode, c.mode);
        EXPECT_EQ(result.devices.at(0).directions, c.directions);
        EXPECT_EQ(result.devices.at(0).outputLevels, c.outputs);
    }
}

TEST(DeviceDescription, GoodTextsDescribeTheirDevices)
{
    for (const GoodCase& good : GOOD) {
        SCOPED_TRACE(good.text);
        const DescriptionResult result = ParseDeviceDescriptions(good.text);
        ASSERT_TRUE(result.Ok()) << result.error;
        ASSERT_EQ(result.devices.size(), good.devices.size());
        for (std::size_t i = 0; i < good.devices.size(); ++i) {
            const DeviceDescription& got = result.devices[i];
            const ExpectedDevice& want = good.devices[i];
            EXPECT_EQ(got.config.id, want.id);
            EXPECT_EQ(got.config.version, want.version);
            EXPECT_EQ(got.config.reportLength, want.length);
            EXPECT_EQ(got.externalLevels, want.lines);
            // The ints are narrowed explicitly so the array compares element by element with the
            // parsed 16-bit values.
            EXPECT_EQ(got.analog, (std::array<std::uint16_t, 3>{std::uint16_t(want.adc0), std::uint16_t(want.adc2),
                                                                std::uint16_t(want.adc3)}));
            EXPECT_EQ(got.config.manufacturer, want.manufacturer);
            EXPECT_EQ(got.config.product, want.product);
            EXPECT_EQ(got.chip, want.chip);
        }
    }
}

// A text that must be rejected, with the exact error it must give.
struct BadCase {
    const char* text;
    const char* message;  // the whole error
};

// An error names the device by its 1-based position and quotes that device's whole text, then the
// offending part and the rule it breaks. Keys match only in lower case, and numbers take no sign
// or trailing text. A number too large for any integer still gets the range message. An empty
// device, including one left by a leading or trailing semicolon, is reported by its number alone.
const BadCase BAD[] = {
    {"id=256", "device 1 (\"id=256\"): 'id=256': id takes a number from 0 to 255"},
    {"version=300", "device 1 (\"version=300\"): 'version=300': version takes a number from 0 to 255"},
    {"length=0", "device 1 (\"length=0\"): 'length=0': length takes a number from 1 to 4096"},
    {"length=4097", "device 1 (\"length=4097\"): 'length=4097': length takes a number from 1 to 4096"},
    {"lines=16", "device 1 (\"lines=16\"): 'lines=16': lines takes a number from 0 to 15"},
    {"adc2=65536", "device 1 (\"adc2=65536\"): 'adc2=65536': adc2 takes a number from 0 to 65535"},
    {"id=-1", "device 1 (\"id=-1\"): 'id=-1': id takes a number from 0 to 255"},
    {"id=+1", "device 1 (\"id=+1\"): 'id=+1': id takes a number from 0 to 255"},
    {"id=12x", "device 1 (\"id=12x\"): 'id=12x': id takes a number from 0 to 255"},
    {"id=1 2", "device 1 (\"id=1 2\"): 'id=1 2': id takes a number from 0 to 255"},
    {"id=", "device 1 (\"id=\"): 'id=': id takes a number from 0 to 255"},
    {"id=0x", "device 1 (\"id=0x\"): 'id=0x': id takes a number from 0 to 255"},
    {"adc0=99999999999999999999999", "device 1 (\"adc0=99999999999999999999999\"): "
                                     "'adc0=99999999999999999999999': adc0 takes a number from 0 to 65535"},
    {"mode=d0a4", "device 1 (\"mode=d0a4\"): 'mode=d0a4': mode takes D4A0, D3A1, D2A2 or D1A3"},
    {"mode=0x42", "device 1 (\"mode=0x42\"): 'mode=0x42': mode takes D4A0, D3A1, D2A2 or D1A3"},
    {"directions=16", "device 1 (\"directions=16\"): 'directions=16': directions takes a number from 0 to 15"},
    {"outputs=0x10", "device 1 (\"outputs=0x10\"): 'outputs=0x10': outputs takes a number from 0 to 15"},
    {"chip=atmega8", "device 1 (\"chip=atmega8\"): 'chip=atmega8': chip takes attiny45"},
    {"colour=red", "device 1 (\"colour=red\"): unknown key 'colour' (keys: id, version, length, lines, adc0, "
                   "adc2, adc3, mode, directions, outputs, manufacturer, product, serial, bus, chip)"},
    {"ID=1", "device 1 (\"ID=1\"): unknown key 'ID' (keys: id, version, length, lines, adc0, adc2, adc3, "
             "mode, directions, outputs, manufacturer, product, serial, bus, chip)"},
    {"id=1,version=2,id=3", "device 1 (\"id=1,version=2,id=3\"): 'id' given twice"},
    {"id", "device 1 (\"id\"): 'id' is not key=value"},
    {"id=1,,version=2", "device 1 (\"id=1,,version=2\"): an empty part between commas"},
    {"id=1,", "device 1 (\"id=1,\"): an empty part between commas"},
    {"id=1;;id=2", "device 2 is empty"},
    {"id=1;", "device 2 is empty"},
    {";id=1", "device 1 is empty"},
    {"id=1;id=2;id=3,lines=20", "device 3 (\"id=3,lines=20\"): 'lines=20': lines takes a number from 0 to 15"},
};

// One bad device drops them all, so the last BAD case, whose first two devices are valid, must
// also leave the list empty.
TEST(DeviceDescription, BadTextsDescribeNothingAndNameTheBadPart)
{
    for (const BadCase& bad : BAD) {
        SCOPED_TRACE(bad.text);
        const DescriptionResult result = ParseDeviceDescriptions(bad.text);
        EXPECT_FALSE(result.Ok());
        EXPECT_EQ(result.error, bad.message);
        EXPECT_TRUE(result.devices.empty());
    }
}

using DescribedDeviceTest = SimulatedBusTest;

// The described values reach the attached device. adc0 is firmware channel 0 and adc3 is channel
// 2, so 512 and 7 come back through Analog(0) and Analog(2).
TEST_F(DescribedDeviceTest, AttachedDeviceHasItsLevelsAnalogValuesAndChip)
{
    const DescriptionResult described = ParseDeviceDescriptions("id=7,version=3,lines=9,adc0=512,adc3=7,chip=attiny45");
    ASSERT_TRUE(described.Ok()) << described.error;
    SimulatedDevice& simulated = AttachDescribed(bus, described.devices.at(0));

    CMorvikPinvale device;
    // Initialize looks for the device with ID 7 and gives 1 when it finds it.
    ASSERT_EQ(device.Initialize(7), 1);
    unsigned char ok = 0;
    // The idle ATtiny45 holds SDO (PB5) high; PB0 comes from the outside world.
    EXPECT_EQ(device.Read(&ok), 0x09);
    // Read sets the flag to 1 when its transfer succeeded.
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(simulated.Firmware().Version(), 3);
    EXPECT_EQ(simulated.Firmware().Analog(0), 512);
    EXPECT_EQ(simulated.Firmware().Analog(2), 7);
    // Asserting the ATtiny45 pointer first keeps the fuse reads below from dereferencing null when
    // the chip key had no effect.
    ASSERT_NE(simulated.Attiny45(), nullptr);
    EXPECT_EQ(simulated.Attiny45()->FuseLow(), 0x00);
    EXPECT_EQ(simulated.Attiny45()->FuseHigh(), 0x5F);
    device.Uninitialize();
}

// A program that never selects a mode reads the described mode's analog
// values, and the described outputs on the lines.
TEST_F(DescribedDeviceTest, AttachedDeviceStartsInItsModeWithItsOutputs)
{
    // The mode is written in lower case here. The device must start in D2A2 with PB0 an output
    // driven high, without the program sending any command.
    const DescriptionResult described = ParseDeviceDescriptions("id=4,mode=d2a2,adc0=512,adc2=300,directions=1,outputs=1");
    ASSERT_TRUE(described.Ok()) << described.error;
    AttachDescribed(bus, described.devices.at(0));

    pinvale_device* device = nullptr;
    ASSERT_EQ(pinvale_open(4, &device), PINVALE_SUCCESS);
    pinvale_state state{};
    // This read is the first transfer after opening, so what it sees is the described start state
    // alone.
    ASSERT_EQ(pinvale_read_state(device, &state), PINVALE_SUCCESS);
    EXPECT_EQ(state.mode, pinvale::CMD_MODE_D2A2);
    EXPECT_EQ(state.adc0, 512);
    EXPECT_EQ(state.adc2, 300);
    EXPECT_EQ(state.lines & pinvale::LINE_PB0, pinvale::LINE_PB0);
    pinvale_close(device);
}

// The simulated programs' start: the demo device, or none of its own when the
// environment describes the devices.
TEST_F(DescribedDeviceTest, DemoDevicesUnlessTheEnvironmentDescribesThem)
{
    // The variable is saved so the test can put back the environment it found, whether the
    // variable was set or not.
    const char* previous = std::getenv(DEVICES_VARIABLE);
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    // With the variable unset, the call must attach the demo device.
    SetProcessVariable(DEVICES_VARIABLE, nullptr);
    AttachDemoDevicesUnlessDescribed(bus);
    ASSERT_EQ(bus.DeviceCount(), 1u);
    SimulatedDevice& demo = bus.Device(0);
    EXPECT_EQ(demo.Firmware().Id(), 1);
    EXPECT_NE(demo.Attiny45(), nullptr);  // for the fuse reset
    EXPECT_NE(demo.Firmware().Analog(0), 0);

    SetProcessVariable(DEVICES_VARIABLE, "id=3");
    // With the variable set, the count must stay at 1, so this call adds no second demo device.
    AttachDemoDevicesUnlessDescribed(bus);
    EXPECT_EQ(bus.DeviceCount(), 1u);
    // Restoring the saved value, or unsetting the variable with nullptr, keeps later tests from
    // seeing this test's description.
    SetProcessVariable(DEVICES_VARIABLE, saved ? saved->c_str() : nullptr);
}

// The bus reads the environment once, when a program first enumerates or
// opens without having used the control API; so each case runs in a fresh
// process (a death-test child that re-executes this program) and reports.
struct EnvironmentCase {
    const char* description;   // nullptr: variable not set
    bool attachFirst;          // the program attaches a device itself first
    const char* report;        // what the fresh process reports
};

// Runs in the child process. It sets the variable, may touch the bus with an attach first, and
// then lets Initialize make the first enumeration, which is where the environment gets read. The
// line on standard error is what EXPECT_EXIT matches. exit(0) is needed because a child that
// returned would count as a failed death test.
[[noreturn]] void ReportFreshBus(const EnvironmentCase& scenario)
{
    SimulatedBus& bus = SimulatedBus::Instance();
    SetProcessVariable(DEVICES_VARIABLE, scenario.description);
    // An attach by the program counts as using the control API, so the bus then leaves the
    // variable unread; the third case shows devices=1, not 2.
    if (scenario.attachFirst) bus.Attach({});
    CMorvikPinvale device;
    const int found = device.Initialize(7);
    device.Uninitialize();
    // value_or("") prints an empty error when enumeration did not fail.
    std::fprintf(stderr, "found=%d devices=%zu error=<%s>\n", found, bus.DeviceCount(),
                 bus.EnumerationFailure().value_or("").c_str());
    std::exit(0);
}

TEST(DescribedBus, UntouchedBusTakesItsDevicesFromTheEnvironment)
{
    // The threadsafe style re-executes the test binary for each child instead of forking, so the
    // child's bus has not been touched by earlier tests in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each report is a regular expression matched against the child's standard error. In the
    // second report the dots stand in for the parentheses of the real error, which a regex would
    // read as a group. A bad description leaves no device at all. With the program's own device
    // attached first, ID 7 from the variable is not found. An unset variable gives no device, not
    // even a demo one.
    const EnvironmentCase cases[] = {
        {"id=7,version=3,adc0=512;id=3,manufacturer=other", false, "found=1 devices=2 error=<>"},
        {"id=7,lines=16", false,
         "found=0 devices=0 error=<PINVALE_SIM_DEVICES: device 1 .\"id=7,lines=16\".: 'lines=16': lines takes"},
        {"id=7", true, "found=0 devices=1 error=<>"},
        {nullptr, false, "found=0 devices=0 error=<>"},
    };
    for (const EnvironmentCase& scenario : cases) {
        SCOPED_TRACE(scenario.description != nullptr ? scenario.description : "(not set)");
        // Exit code 0 and the matching report are both required, so a crash or an early return in
        // the child counts as a failure.
        EXPECT_EXIT(ReportFreshBus(scenario), ::testing::ExitedWithCode(0), scenario.report);
    }
}

} // namespace
