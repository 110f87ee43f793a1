// Runs the pinvale tool in-process against the simulated bus: each test
// starts from an empty bus, attaches the devices it needs and checks that the
// run left no handle open.
#pragma once

#include "PinvaleCli.h"
#include "PinvaleProtocol.h"
#include "SimulatedBus.h"
#include "SimulatedBusFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public SimulatedBusTest {
protected:
    pinvale::cli::Environment environment;
    std::string input;  // what the tool reads from standard input

    pinvale::sim::SimulatedDevice& Attach(std::uint8_t id = 0, std::uint8_t version = 1)
    {
        pinvale::sim::DeviceConfig config;
        config.id = id;
        config.version = version;
        return bus.Attach(config);
    }

    CliResult Run(const std::vector<std::string>& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in(input);
        CliResult result;
        result.status = pinvale::cli::Run(args, {out, err, in}, environment);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
};

inline std::size_t CountLines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}
