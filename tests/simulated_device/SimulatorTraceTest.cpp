// The simulated build appends every transfer to the file PINVALE_SIM_TRACE names.
#include "SimulatedBusFixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

TEST_F(SimulatedBusTest, TraceFileGetsOneLinePerTransfer)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("pinvale-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt");
    std::filesystem::remove(path);
    ASSERT_TRUE(SetTraceVariable(path.string().c_str()));

    auto& simulated = AttachPinvale(0, 10);
    simulated.Firmware().SetExternalLevels(0x0A);
    CMorvikPinvale device;
    device.Write(0xAB, 0x0F);
    device.Read(nullptr);
    ASSERT_TRUE(SetTraceVariable(nullptr));
    device.Read(nullptr);  // not traced any more

    std::ifstream file(path);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(file, line)) lines.push_back(line);
    file.close();  // Windows removes no file that is still open
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SET 00 00 ab 0f 00 00 00 00 00 00");
    EXPECT_EQ(lines[1], "GET 00 40 0a 00 00 00 00 00 00 00");
}
