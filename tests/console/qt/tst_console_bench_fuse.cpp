// The throughput benchmarks and the console's fuse reset, seen through the
// reports that reach the simulated device.
#include "ConsoleFixture.h"

#include "HvspFrames.h"
#include "SimulatedAttiny45.h"

using namespace console_test;
using pinvale::sim::Attiny45Config;
using pinvale::sim::SimulatedAttiny45;
using pinvale::sim::SimulatedDevice;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Converts milliseconds to the nanosecond clock readings that the dialog's tick counter returns.
constexpr std::uint64_t MS = pinvale::throughput::NANOSECONDS_PER_MILLISECOND;

// Hands out the given clock readings (nanoseconds) one after the other.
CTestMorvikPinvaleDlg::TickCounter Ticks(std::vector<std::uint64_t> values)
{
    // The readings and the cursor sit behind shared_ptr so every copy of the returned callable
    // shares one list and one position.
    auto shared = std::make_shared<std::vector<std::uint64_t>>(std::move(values));
    auto next = std::make_shared<std::size_t>(0);
    // Each call returns the next reading. Once they run out, min pins the index to the last one,
    // so Ticks({0, 1000 * MS}) yields 0, then 1000 ms, then 1000 ms again on every later call.
    return [shared, next] { return (*shared)[std::min((*next)++, shared->size() - 1)]; };
}

// Keeps only the set transfers of the bus log, in the order they were sent.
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
        f.Click(IDC_OUT_PB5);
        f.Click(IDC_OUT_PB0);
        // The two readings put exactly 1000 ms around the benchmark's 1000 writes, which gives the
        // 1000.0 times/sec in the result text.
        f.dialog->SetTickCounter(Ticks({0, 1000 * MS}));
        const std::size_t before = TransferCount();
        f.Click(IDC_BENCH_WRITE);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1000);
        for (std::size_t i = before; i < transfers.size(); ++i) {
            QCOMPARE(transfers[i].kind, TransferKind::Set);
            // With PB5 and PB0 checked the level byte is 0x09, and every one of the 1000 reports
            // carries it unchanged.
            QCOMPARE(Head(transfers[i], 4), (Bytes{0x00, 0x00, 0x09, 0x0F}));
        }
        QCOMPARE(f.Text(IDC_BENCH_WRITE_RESULT), QString("write time = 1000[ms] --> 4bit x 1000.0times/sec\n"));
        // The write benchmark leaves the read result at its start text.
        QCOMPARE(f.Text(IDC_BENCH_READ_RESULT), QString("-----"));
        QCOMPARE(SimulatedBus::Instance().Device(0).Firmware().OutputLevels(), std::uint8_t{0x09});
    }

    void benchWriteWithNoBoxCheckedDrivesAllLow()
    {
        DialogFixture f;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        // The outputs are driven high beforehand, so finding them at 0x00 afterwards shows the
        // benchmark itself wrote them low.
        device.Firmware().SetOutputLevels(0x0F);
        const std::size_t before = TransferCount();
        f.Click(IDC_BENCH_WRITE);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1000);
        QCOMPARE(Head(transfers.back(), 4), (Bytes{0x00, 0x00, 0x00, 0x0F}));
        QCOMPARE(device.Firmware().OutputLevels(), std::uint8_t{0x00});
        QVERIFY(f.Text(IDC_BENCH_WRITE_RESULT).startsWith("write time = "));
    }

    // The rate is 1000 divided by the elapsed seconds, computed from nanoseconds. For the 3 ms
    // row, 1000 / 0.003 gives 333333.3. For the under-1-ms row, 400000 ns shows as 0 ms, yet 1000
    // / 0.0004 gives 2500000.0. Equal readings give zero elapsed time and the text >1e+12. In the
    // wrap row, t0 lies 296 ms before the unsigned counter wraps and t1 lies 704 ms after it, so
    // their unsigned difference is 1000 ms.
    void benchTexts_data()
    {
        QTest::addColumn<quint64>("t0");
        QTest::addColumn<quint64>("t1");
        QTest::addColumn<QString>("tail");
        QTest::newRow("4000") << quint64{100 * MS} << quint64{4100 * MS} << "4000[ms] --> 4bit x 250.0times/sec\n";
        QTest::newRow("3") << quint64{10 * MS} << quint64{13 * MS} << "3[ms] --> 4bit x 333333.3times/sec\n";
        QTest::newRow("under 1 ms") << quint64{5} << quint64{400005} << "0[ms] --> 4bit x 2500000.0times/sec\n";
        QTest::newRow("0") << quint64{77} << quint64{77} << "0[ms] --> 4bit x >1e+12times/sec\n";
        QTest::newRow("wrap") << quint64(0 - 296 * MS) << quint64{704 * MS} << "1000[ms] --> 4bit x 1000.0times/sec\n";
    }
    void benchTexts()
    {
        QFETCH(quint64, t0);
        QFETCH(quint64, t1);
        QFETCH(QString, tail);
        DialogFixture f;
        SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        f.dialog->SetTickCounter(Ticks({t0, t1}));
        f.Click(IDC_BENCH_WRITE);
        QCOMPARE(f.Text(IDC_BENCH_WRITE_RESULT), "write time = " + tail);
        // The counter is reloaded because the write benchmark used up both readings. Otherwise the
        // read benchmark would see the repeated last reading and measure zero time.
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
        f.Click(IDC_SET_READ_MODE);  // mode 0x43: three boxes hidden
        f.Click(IDC_READ_DATA);
        // Kept so the test can show later that the read benchmark leaves the analog texts as this
        // read left them.
        const QString adc0 = f.Text(IDC_ADC0_TEXT);
        // The device reads lines in analog use as 0: back in D4A0 behind the
        // console's back, all four levels arrive while three boxes are hidden.
        device.Firmware().SetMode(pinvale::CMD_MODE_D4A0);
        // All lines become inputs at levels 0x09, so the replies carry PB5 and PB0 high even
        // though the console still believes in mode 0x43.
        device.Firmware().SetDirections(0x00);
        device.Firmware().SetExternalLevels(0x09);
        device.Firmware().SetAnalog(0, 999);
        const std::size_t before = TransferCount();
        // 12 ms for 1000 reads gives 1000 / 0.012 = 83333.3 times per second.
        f.dialog->SetTickCounter(Ticks({0, 12 * MS}));
        f.Click(IDC_BENCH_READ);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1000);
        // The read benchmark sends only gets, with no set report in between.
        for (std::size_t i = before; i < transfers.size(); ++i) QCOMPARE(transfers[i].kind, TransferKind::Get);
        QCOMPARE(f.Text(IDC_BENCH_READ_RESULT), QString("read time = 12[ms] --> 4bit x 83333.3times/sec\n"));
        QVERIFY(f.Checked(IDC_IN_PB5));
        QVERIFY(!f.Checked(IDC_IN_PB4));
        QVERIFY(!f.Checked(IDC_IN_PB3));
        QVERIFY(f.Checked(IDC_IN_PB0));
        QVERIFY(!f.Shown(IDC_IN_PB5));
        QCOMPARE(f.Text(IDC_ADC0_TEXT), adc0);  // analog texts untouched
    }

    void benchReadWithFailingGetsLeavesTheBoxes()
    {
        DialogFixture f;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        device.Firmware().SetExternalLevels(0x0F);
        f.Click(IDC_READ_DATA);
        // Every get now fails, so although the levels drop to 0x00, the boxes keep all four checks
        // from the earlier successful read at 0x0F.
        device.Fault().get = true;
        device.Firmware().SetExternalLevels(0x00);
        f.Click(IDC_BENCH_READ);
        QVERIFY(f.Text(IDC_BENCH_READ_RESULT).startsWith("read time = "));
        for (int input : {IDC_IN_PB5, IDC_IN_PB4, IDC_IN_PB3, IDC_IN_PB0}) QVERIFY(f.Checked(input));
    }

    // --- Fuse reset -----------------------------------------------------------------

    // The console's own part of the fuse reset: the prompt, shown with the
    // lines held low; the run itself is the HVSP unit's one sequence.
    void fuseResetPromptsThenResetsABrickedChip()
    {
        DialogFixture f;
        Attiny45Config config;
        config.fuseLow = 0x00;
        config.fuseHigh = 0x5F;
        // The simulated chip is configured to report busy for a number of state reads.
        // FramesWhileBusy being zero afterwards shows the run never sent a frame during those
        // reads.
        config.busyStateReads = 5;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        SimulatedAttiny45& chip = device.AttachAttiny45(config);
        f.Click(IDC_INITIALIZE);
        // Clearing the logs makes the box's transfersAtOpen count only what the reset itself sent
        // before the prompt appeared.
        SimulatedBus::Instance().ClearLogs();
        // Compared with the snapshot after the run to show that the run changed no control and
        // showed no text.
        const QStringList before = f.Snapshot();
        ModalResponder responder;
        f.Click(IDC_RESET_FUSE);

        QCOMPARE(responder.seen.size(), std::size_t{1});
        const SeenBox& box = responder.seen[0];
        QCOMPARE(box.text, QString::fromUtf8(pinvale::hvsp::WiringPrompt(pinvale::hvsp::CONFIRM_WITH_OK)));
        // The prompt has exactly eight line breaks.
        QCOMPARE(box.text.count(u'\n'), 8);
        QVERIFY(box.text.contains(QString::fromUtf8("5V         --> 8pin (Vcc)\n12V        --> 1pin (#RESET)\n と順番")));
        QVERIFY(box.text.endsWith(QString::fromUtf8("[OK] を押してください。")));
        QCOMPARE(box.title, QString("TestMorvikPinvale"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.transfersAtOpen, std::size_t{3});  // mode D4A0, levels low, then all outputs

        // The two fuse writes take the chip from 0x00 and 0x5F to these values, and every frame
        // the chip received was well formed.
        QCOMPARE(chip.FuseLow(), std::uint8_t{0x62});
        QCOMPARE(chip.FuseHigh(), std::uint8_t{0xDF});
        QCOMPARE(chip.FuseWrites(), std::size_t{2});
        QCOMPARE(chip.MalformedFrames(), std::size_t{0});
        QCOMPARE(chip.FramesWhileBusy(), std::size_t{0});
        // Nothing shown afterwards, no control changed.
        QCOMPARE(f.Snapshot(), before);
        // The port direction byte the firmware holds once the run is over.
        QCOMPARE(device.Firmware().Directions(), std::uint8_t{0x07});
    }

    void fuseResetOpensTheDeviceOnDemand()
    {
        DialogFixture f;
        SimulatedBus::Instance().Attach();
        // Precondition: the device is attached but not yet opened.
        QVERIFY(!f.dialog->Device().IsInitialized());
        ModalResponder responder;
        f.Click(IDC_RESET_FUSE);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        QVERIFY(f.dialog->Device().IsInitialized());
        const std::vector<Transfer> sets = Sets();
        // The whole run sends 188 set reports, and the first of them selects D4A0.
        QCOMPARE(sets.size(), std::size_t{188});
        QCOMPARE(Head(sets[0], 2), (Bytes{0x00, pinvale::CMD_MODE_D4A0}));  // the one mode report, first
        // Opening on demand neither writes the Initialize status nor checks the D4A0 radio.
        QCOMPARE(f.Text(IDC_INIT_STATUS), QString("-----"));
        QVERIFY(!f.Checked(IDC_MODE_D4A0));
    }

    // SDO is read on PB5, which is an analog input in every mode but D4A0: the
    // run selects that mode itself, whatever the radios say.
    void fuseResetWorksFromAnAnalogReadMode()
    {
        DialogFixture f;
        SimulatedDevice& device = SimulatedBus::Instance().Attach();
        // Designated initializers set only the fuses and keep the other defaults of the
        // configuration.
        SimulatedAttiny45& chip = device.AttachAttiny45(Attiny45Config{.fuseLow = 0x00, .fuseHigh = 0x5F});
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_MODE_D1A3);
        f.Click(IDC_SET_READ_MODE);
        SimulatedBus::Instance().ClearLogs();
        ModalResponder responder;
        f.Click(IDC_RESET_FUSE);
        QCOMPARE(chip.FuseLow(), std::uint8_t{0x62});
        QCOMPARE(chip.FuseHigh(), std::uint8_t{0xDF});
        // The same 188 sets as a run started from D4A0, so the mode the dialog was in adds no
        // extra set report.
        QCOMPARE(Sets().size(), std::size_t{188});
        QVERIFY(TransferCount() < 188 + 100);  // each wait ended when SDO went high
        QVERIFY(f.Checked(IDC_MODE_D1A3));    // the radios are the user's
    }

    void fuseResetWithNoDeviceStillPrompts()
    {
        DialogFixture f;
        ModalResponder responder;
        f.Click(IDC_RESET_FUSE);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        QCOMPARE(responder.seen[0].text, QString::fromUtf8(pinvale::hvsp::WiringPrompt(pinvale::hvsp::CONFIRM_WITH_OK)));
        // Gives any box queued after the run the time to open before the count is checked again.
        QTest::qWait(30);
        QCOMPARE(responder.seen.size(), std::size_t{1});  // no message after the run
        // With no device attached the run sends nothing and opens nothing.
        QCOMPARE(TransferCount(), std::size_t{0});
        QVERIFY(!f.dialog->Device().IsInitialized());
    }

    void pollingGoesOnWhileThePromptIsOpen()
    {
        DialogFixture f;
        SimulatedBus::Instance().Attach();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_AUTO_POLLING);
        // The responder keeps the prompt open for 400 ms. At the 50 ms polling period that is
        // about eight ticks, so requiring at least 3 transfers leaves room for a slow machine.
        ModalResponder responder(400);
        f.Click(IDC_RESET_FUSE);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        QVERIFY(responder.seen[0].transfersAtClose - responder.seen[0].transfersAtOpen >= 3);
    }
};

// QTEST_MAIN supplies main for the slots above, and the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(ConsoleBenchFuseTest)
#include "tst_console_bench_fuse.moc"
