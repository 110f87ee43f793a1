// The throughput benchmarks and the console's fuse reset, seen through the
// reports that reach the simulated device.
#include "ConsoleFixture.h"

#include "HvspFrames.h"

using namespace console_test;
using pinvale::sim::SimulatedDevice;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Hands out the given counter values one after the other.
CTestMorvikPinvaleDlg::TickCounter Ticks(std::vector<std::uint32_t> values)
{
    // The values and the position are held in shared state, so copies of the counter move through
    // one list; once past the end the last value repeats.
    auto shared = std::make_shared<std::vector<std::uint32_t>>(std::move(values));
    auto next = std::make_shared<std::size_t>(0);
    return [shared, next] { return (*shared)[std::min((*next)++, shared->size() - 1)]; };
}

// Keeps the Set transfers in the order the bus logged them.
std::vector<Transfer> Sets()
{
    std::vector<Transfer> sets;
    for (const Transfer& transfer : SimulatedBus::Instance().Transfers())
        if (transfer.kind == TransferKind::Set) sets.push_back(transfer);
    return sets;
}

} // namespace

class ConsoleBenchFuseTest : public QObject {
    Q_OBJECT

private slots:
    // --- Benchmarks -----------------------------------------------------------------

    void benchWriteSendsOneReportThousandTimes()
    {
        DialogFixture f;
        SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        // PB5 and PB0 checked make the data 0x09.
        f.Click(IDC_OUT_PB5);
        f.Click(IDC_OUT_PB0);
        // The counter wraps: 704 - 4294967000 modulo 2^32 is 296 + 704 = 1000 ticks, read as 1000
        // ms.
        f.dialog->SetTickCounter(Ticks({4294967000u, 704u}));
        const std::size_t before = TransferCount();
        f.Click(IDC_BENCH_WRITE);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1000);
        for (std::size_t i = before; i < transfers.size(); ++i) {
            QCOMPARE(transfers[i].kind, TransferKind::Set);
            // Every write carries data 0x09 under mask 0x0F.
            QCOMPARE(Head(transfers[i], 4), (Bytes{0x00, 0x00, 0x09, 0x0F}));
        }
        // 1000 writes in 1000 ms give 1000.0 times a second.
        QCOMPARE(f.Text(IDC_BENCH_WRITE_RESULT), QString("write time = 1000[ms] --> 4bit x 1000.0times/sec\n"));
        // The read result keeps its placeholder; only the write bench wrote its text.
        QCOMPARE(f.Text(IDC_BENCH_READ_RESULT), QString("-----"));
        QCOMPARE(SimulatedBus::Instance().Device(0).Firmware().OutputLevels(), std::uint8_t{0x09});
    }

    void benchWriteWithNoBoxCheckedDrivesAllLow()
    {
        DialogFixture f;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        // All lines start high, so the writes of 0x00 are seen to drive them low.
        device.Firmware().SetOutputLevels(0x0F);
        const std::size_t before = TransferCount();
        f.Click(IDC_BENCH_WRITE);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1000);
        QCOMPARE(Head(transfers.back(), 4), (Bytes{0x00, 0x00, 0x00, 0x0F}));
        QCOMPARE(device.Firmware().OutputLevels(), std::uint8_t{0x00});
        QVERIFY(f.Text(IDC_BENCH_WRITE_RESULT).startsWith("write time = "));
    }

    void benchTexts_data()
    {
        QTest::addColumn<uint>("t0");
        QTest::addColumn<uint>("t1");
        QTest::addColumn<QString>("tail");
        // The rate is 1000 operations over the elapsed seconds: 4000 ms gives 250.0, 3 ms gives
        // 333333.3, 2000000 ms gives 0.5, and 0 ms prints inf.
        QTest::newRow("4000") << 100u << 4100u << "4000[ms] --> 4bit x 250.0times/sec\n";
        QTest::newRow("3") << 10u << 13u << "3[ms] --> 4bit x 333333.3times/sec\n";
        QTest::newRow("7") << 0u << 7u << "7[ms] --> 4bit x 142857.1times/sec\n";
        QTest::newRow("2000000") << 5u << 2000005u << "2000000[ms] --> 4bit x 0.5times/sec\n";
        QTest::newRow("0") << 77u << 77u << "0[ms] --> 4bit x inftimes/sec\n";
        QTest::newRow("wrap") << 4294967000u << 704u << "1000[ms] --> 4bit x 1000.0times/sec\n";
    }
    void benchTexts()
    {
        QFETCH(uint, t0);
        QFETCH(uint, t1);
        QFETCH(QString, tail);
        DialogFixture f;
        SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        // Each bench reads the counter twice, so a fresh counter is set before each.
        f.dialog->SetTickCounter(Ticks({t0, t1}));
        f.Click(IDC_BENCH_WRITE);
        QCOMPARE(f.Text(IDC_BENCH_WRITE_RESULT), "write time = " + tail);
        f.dialog->SetTickCounter(Ticks({t0, t1}));
        f.Click(IDC_BENCH_READ);
        QCOMPARE(f.Text(IDC_BENCH_READ_RESULT), "read time = " + tail);
    }

    void benchReadShowsTheLastReplyInTheInputBoxes()
    {
        DialogFixture f;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_MODE_D1A3);
        // Mode 0x43 shows the boxes the mode uses for analog as hidden; the read below fills the
        // ADC0 text.
        f.Click(IDC_SET_READ_MODE);  // mode 0x43: three boxes hidden
        f.Click(IDC_READ_DATA);
        const QString adc0 = f.Text(IDC_ADC0_TEXT);
        // All lines become inputs with 0x09 on the wire, and ADC0 now reads 999.
        device.Firmware().SetDirections(0x00);
        device.Firmware().SetExternalLevels(0x09);
        device.Firmware().SetAnalog(0, 999);
        const std::size_t before = TransferCount();
        f.dialog->SetTickCounter(Ticks({0u, 12u}));
        f.Click(IDC_BENCH_READ);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1000);
        for (std::size_t i = before; i < transfers.size(); ++i) QCOMPARE(transfers[i].kind, TransferKind::Get);
        // 1000 reads in 12 ms give 83333.3 a second.
        QCOMPARE(f.Text(IDC_BENCH_READ_RESULT), QString("read time = 12[ms] --> 4bit x 83333.3times/sec\n"));
        // The last reply's bits fill the input boxes even for PB5, whose box is hidden.
        QVERIFY(f.Checked(IDC_IN_PB5));
        QVERIFY(!f.Checked(IDC_IN_PB4));
        QVERIFY(!f.Checked(IDC_IN_PB3));
        QVERIFY(f.Checked(IDC_IN_PB0));
        QVERIFY(!f.Shown(IDC_IN_PB5));
        // The analog text keeps its earlier value although ADC0 changed to 999.
        QCOMPARE(f.Text(IDC_ADC0_TEXT), adc0);  // analog texts untouched
    }

    void benchReadWithFailingGetsLeavesTheBoxes()
    {
        DialogFixture f;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        device.Firmware().SetExternalLevels(0x0F);
        // A working read checks all four boxes first.
        f.Click(IDC_READ_DATA);
        device.Fault().get = true;
        device.Firmware().SetExternalLevels(0x00);
        // With every get failing, the result text is still written and the boxes keep the last
        // good levels.
        f.Click(IDC_BENCH_READ);
        QVERIFY(f.Text(IDC_BENCH_READ_RESULT).startsWith("read time = "));
        for (int input : {IDC_IN_PB5, IDC_IN_PB4, IDC_IN_PB3, IDC_IN_PB0}) QVERIFY(f.Checked(input));
    }

    // --- Fuse reset -----------------------------------------------------------------

    void fuseResetSequence_data()
    {
        QTest::addColumn<bool>("sdoHigh");
        QTest::addColumn<int>("reads");
        // Across its two SDO waits the sequence reads twice when SDO is high at once and 2000
        // times in all when it never goes high.
        QTest::newRow("SDO high at once") << true << 2;
        QTest::newRow("SDO never high") << false << 2000;
    }
    void fuseResetSequence()
    {
        QFETCH(bool, sdoHigh);
        QFETCH(int, reads);
        DialogFixture f;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        // Clearing the logs makes transfer counts and indices start at the fuse reset.
        SimulatedBus::Instance().ClearLogs();
        // PB5 becomes an input: its level is what is wired to it.
        device.Firmware().SetExternalLevels(sdoHigh ? 0x08 : 0x00);
        const QStringList before = f.Snapshot();
        ModalResponder responder;
        f.Click(IDC_RESET_FUSE);

        // Exactly one message box, and only the first two transfers went out before it opened.
        QCOMPARE(responder.seen.size(), std::size_t{1});
        const SeenBox& box = responder.seen[0];
        QCOMPARE(box.text, QString::fromUtf8(pinvale::hvsp::WIRING_PROMPT));
        QCOMPARE(box.text.count(u'\n'), 8);
        QVERIFY(box.text.contains(QString::fromUtf8("5V         --> 8pin (Vcc)\n12V        --> 1pin (#RESET)\n と順番")));
        QCOMPARE(box.title, QString("TestMorvikPinvale"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.transfersAtOpen, std::size_t{2});

        const std::vector<Transfer> sets = Sets();
        // 3 opening reports plus eight instructions of 23 writes each: 3 + 184 = 187.
        QCOMPARE(sets.size(), std::size_t{187});
        QCOMPARE(CountOf(TransferKind::Get), std::size_t(reads));
        QCOMPARE(Head(sets[0], 4), (Bytes{0x00, 0x00, 0x00, 0x0F}));
        QCOMPARE(Head(sets[1], 3), (Bytes{0x00, 0x02, 0x0F}));
        QCOMPARE(Head(sets[2], 3), (Bytes{0x00, 0x02, 0x07}));

        // Instruction 1 (SDI 0x40, SII 0x4C): 23 writes of (data, mask).
        const std::uint8_t expected[23][2] = {
            {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04}, {0x03, 0x0F}, {0x04, 0x04},
            {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04}, {0x02, 0x0F}, {0x04, 0x04},
            {0x02, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04},
            {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}, {0x04, 0x04}, {0x00, 0x0F}};
        for (std::size_t i = 0; i < 23; ++i)
            QCOMPARE(Head(sets[3 + i], 4), (Bytes{0x00, 0x00, expected[i][0], expected[i][1]}));
        // Instruction 2 of the high group (SDI 0xDF, SII 0x2C): its eight data bytes.
        const std::size_t highSecond = 3 + 4 * 23 + 23;
        // Traced the same way: 0xDF and 0x2C give 1,1,2,1,3,3,1,1 from the top bit down.
        const std::uint8_t bits[8] = {0x01, 0x01, 0x02, 0x01, 0x03, 0x03, 0x01, 0x01};
        for (std::size_t bit = 0; bit < 8; ++bit) {
            QCOMPARE(Head(sets[highSecond + 2 + 2 * bit], 4), (Bytes{0x00, 0x00, bits[bit], 0x0F}));
            QCOMPARE(Head(sets[highSecond + 3 + 2 * bit], 4), (Bytes{0x00, 0x00, 0x04, 0x04}));
        }
        // The first SDO wait lies between the two groups.
        const auto& transfers = SimulatedBus::Instance().Transfers();
        // Transfers 0 to 94 are sets, so index 95 of the full log is the first read, the SDO wait
        // between the groups.
        QCOMPARE(transfers[3 + 4 * 23].kind, TransferKind::Get);
        QCOMPARE(transfers.back().kind, TransferKind::Get);
        // Nothing shown afterwards, no control changed.
        QCOMPARE(f.Snapshot(), before);
        // The sequence ends with directions 0x07 and all outputs low.
        QCOMPARE(device.Firmware().Directions(), std::uint8_t{0x07});
        QCOMPARE(device.Firmware().OutputLevels(), std::uint8_t{0x00});
    }

    void fuseResetOpensTheDeviceOnDemand()
    {
        DialogFixture f;
        SimulatedBus::Instance().Attach();
        // The device is not initialized before the fuse reset.
        QVERIFY(!f.dialog->Device().IsInitialized());
        ModalResponder responder;
        f.Click(IDC_RESET_FUSE);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        // The reset initializes the device itself, but the init status and the mode buttons stay
        // as they were.
        QVERIFY(f.dialog->Device().IsInitialized());
        QCOMPARE(Sets().size(), std::size_t{187});
        QCOMPARE(f.Text(IDC_INIT_STATUS), QString("-----"));
        QVERIFY(!f.Checked(IDC_MODE_D4A0));
    }

    void fuseResetWithNoDeviceStillPrompts()
    {
        DialogFixture f;
        ModalResponder responder;
        f.Click(IDC_RESET_FUSE);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        QCOMPARE(responder.seen[0].text, QString::fromUtf8(pinvale::hvsp::WIRING_PROMPT));
        // The wait gives any message after the run time to appear.
        QTest::qWait(30);
        QCOMPARE(responder.seen.size(), std::size_t{1});  // no message after the run
        QCOMPARE(TransferCount(), std::size_t{0});
        QVERIFY(!f.dialog->Device().IsInitialized());
        // Every call of the sequence tried to open a device: 3 before or after
        // the box, 184 writes and 2000 reads.
        QCOMPARE(SimulatedBus::Instance().CountCalls(pinvale::sim::HidOperation::Enumerate), std::size_t{187 + 2000});
    }

    void pollingGoesOnWhileThePromptIsOpen()
    {
        DialogFixture f;
        SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_AUTO_POLLING);
        // The box stays open long enough for polling ticks to run during it.
        ModalResponder responder(400);
        f.Click(IDC_RESET_FUSE);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        // At least three transfers happened between the box opening and closing.
        QVERIFY(responder.seen[0].transfersAtClose - responder.seen[0].transfersAtOpen >= 3);
    }
};

QTEST_MAIN(ConsoleBenchFuseTest)
#include "tst_console_bench_fuse.moc"
