// End to end: a click on Reset Fuse Bits in the console, the wiring prompt
// answered from inside its own modal loop, programs a simulated ATtiny45 with
// "bricked" fuses back to fuse low 0x62 and fuse high 0xDF; with
// PINVALE_SIM_TRACE set, the trace holds the whole sequence.
#include "../console/ConsoleFixture.h"

#include "HvspFrames.h"
#include "MorvikPinvale.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace pinvale;
using pinvale::sim::Attiny45Config;
using pinvale::sim::SimulatedAttiny45;
using pinvale::sim::SimulatedBus;

namespace {

std::string TraceLine(const char* kind, const std::vector<std::uint8_t>& bytes)
{
    std::string line = kind;
    char hex[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
    }
    return line;
}

std::string SetLine(std::uint8_t command, std::uint8_t operand1, std::uint8_t operand2 = 0)
{
    return TraceLine("SET", {0x00, command, operand1, operand2, 0, 0, 0, 0, 0});
}

// The 187 set reports of a fuse reset, in order.
std::vector<std::string> ExpectedSets()
{
    std::vector<std::string> sets = {SetLine(CMD_WRITE_DATA, 0x00, 0x0F),
                                     SetLine(CMD_SET_DIRECTION, hvsp::DIRECTIONS_WIRING),
                                     SetLine(CMD_SET_DIRECTION, hvsp::DIRECTIONS_PROGRAMMING)};
    auto frames = [&](const auto& instructions) {
        for (const hvsp::Instruction& instruction : instructions) {
            for (const hvsp::LineWrite& write : hvsp::BuildFrame(instruction)) {
                sets.push_back(SetLine(CMD_WRITE_DATA, write.data, write.mask));
            }
        }
    };
    frames(hvsp::WriteFuseLowInstructions(0x62));
    frames(hvsp::WriteFuseHighInstructions(0xDF));
    return sets;
}

std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

} // namespace

class ConsoleFuseResetTest : public QObject {
    Q_OBJECT

private:
    SimulatedAttiny45& AttachBrickedChip(int busyStateReads)
    {
        SimulatedBus::Instance().Reset();
        Attiny45Config config;
        config.fuseLow = 0x00;
        config.fuseHigh = 0x5F;
        config.busyStateReads = busyStateReads;
        return SimulatedBus::Instance().Attach().AttachAttiny45(config);
    }

    // One click of Reset Fuse Bits on a fresh dialog, the prompt answered OK.
    QStringList ClickResetFuse(bool* deviceOpen = nullptr)
    {
        CTestMorvikPinvaleDlg dialog;
        dialog.show();
        console_test::ModalResponder responder;
        QTest::mouseClick(dialog.GetDlgItem(IDC_RESET_FUSE), Qt::LeftButton);
        if (deviceOpen != nullptr) *deviceOpen = dialog.Device().IsInitialized() != 0;
        QStringList texts;
        for (const console_test::SeenBox& box : responder.seen) texts << box.text;
        return texts;
    }

private slots:
    void resetsABrickedChip()
    {
        SimulatedAttiny45& chip = AttachBrickedChip(5);
        bool deviceOpen = false;
        const QStringList prompts = ClickResetFuse(&deviceOpen);
        QCOMPARE(prompts.size(), 1);
        QCOMPARE(prompts.front(), QString::fromUtf8(hvsp::WIRING_PROMPT));
        QVERIFY(deviceOpen);  // opened on demand by the first write
        QCOMPARE(chip.FuseLow(), std::uint8_t{0x62});
        QCOMPARE(chip.FuseHigh(), std::uint8_t{0xDF});
        QCOMPARE(chip.FuseWrites(), std::size_t{2});
        QCOMPARE(chip.MalformedFrames(), std::size_t{0});
        QCOMPARE(chip.FramesWhileBusy(), std::size_t{0});
        SimulatedBus::Instance().Reset();
    }

    void traceShowsTheWholeSequence()
    {
        const auto path = std::filesystem::temp_directory_path() /
                          ("pinvale-console-fuse-" + std::to_string(QCoreApplication::applicationPid()) + ".txt");
        std::filesystem::remove(path);
        SimulatedAttiny45& chip = AttachBrickedChip(3);
        qputenv("PINVALE_SIM_TRACE", QByteArray::fromStdString(path.string()));
        ClickResetFuse();
        qunsetenv("PINVALE_SIM_TRACE");
        const std::vector<std::string> lines = ReadLines(path);
        std::filesystem::remove(path);
        QCOMPARE(chip.FuseLow(), std::uint8_t{0x62});
        QCOMPARE(chip.FuseHigh(), std::uint8_t{0xDF});

        // 187 sets in order; each wait: 3 reads with SDO low, then one high.
        std::vector<std::string> sets, gets;
        for (const std::string& line : lines) (line.rfind("SET", 0) == 0 ? sets : gets).push_back(line);
        QCOMPARE(lines.size(), std::size_t{187 + 8});
        QVERIFY(sets == ExpectedSets());
        const std::string low = TraceLine("GET", {0x00, CMD_MODE_D4A0, 0x00, 0, 0, 0, 0, 0, 0});
        const std::string high = TraceLine("GET", {0x00, CMD_MODE_D4A0, 0x08, 0, 0, 0, 0, 0, 0});
        const std::vector<std::string> expectedGets = {low, low, low, high, low, low, low, high};
        QVERIFY(gets == expectedGets);
        QCOMPARE(lines[3 + 92 + 3], high);  // the first wait sits between the two groups
        SimulatedBus::Instance().Reset();
    }
};

QTEST_MAIN(ConsoleFuseResetTest)
#include "ConsoleFuseResetTest.moc"
