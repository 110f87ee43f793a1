// Runs the pinvale tool in-process against the simulated bus: each test
// starts from an empty bus, attaches the devices it needs and checks that the
// run left no handle open.
#pragma once

#include "PinvaleCli.h"
#include "PinvaleProtocol.h"
#include "SimulatedBus.h"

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

class CliTest : public ::testing::Test {
protected:
    pinvale::sim::SimulatedBus& bus = pinvale::sim::SimulatedBus::Instance();
    pinvale::cli::Environment environment;
    std::string input;  // what the tool reads from standard input

    void SetUp() override { bus.Reset(); }
    void TearDown() override
    {
        EXPECT_EQ(bus.OpenHandleCount(), 0u) << "the tool left a handle open";
        EXPECT_EQ(bus.InvalidHandleUses(), 0u);
        bus.Reset();
    }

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

    std::size_t CountTransfers(pinvale::sim::TransferKind kind) const
    {
        const auto& transfers = bus.Transfers();
        return static_cast<std::size_t>(std::count_if(transfers.begin(), transfers.end(),
                                                      [&](const auto& t) { return t.kind == kind; }));
    }
};

inline std::size_t CountLines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}
