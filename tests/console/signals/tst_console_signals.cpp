// The signals window: its sample ring and exports, the span, the pause, the
// greying of lines in analog use, the traces where the samples put them, the
// "Auto Polling is off" notice, and how the dialog opens and feeds it.
#include "ConsoleFixture.h"

#include "SignalExport.h"
#include "SignalHistory.h"
#include "SignalPlot.h"
#include "SignalsWnd.h"
#include "StateReplies.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>

using namespace console_test;
using namespace pinvale::console;
using pinvale::StateReply;
using pinvale::sim::DeviceConfig;

namespace {

using console_test::MakeState;

// A shown signals window of a fixed size, with no dialog behind it.
struct WindowFixture {
    // The fixed size keeps pixel positions the same from run to run, and waiting for the window to
    // be exposed means the first grab shows a painted plot.
    WindowFixture()
    {
        window.resize(900, 520);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // The grab is converted to RGB32 because QImage equality also compares formats, so two
    // pictures drawn alike could otherwise differ.
    QImage Picture() const { return window.Plot()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Whether `colour` is drawn on the pixel or right above or below it (a
    // trace is two pixels wide).
    bool ColourAt(const QImage& image, int x, int y, const QColor& colour) const
    {
        // Checks y-1, y and y+1, so a trace two pixels wide is found whichever of its rows falls
        // on y.
        for (int dy = -1; dy <= 1; ++dy) {
            if (image.pixelColor(x, y + dy) == colour) return true;
        }
        return false;
    }
    // Hands out the window's own plot, so TimeX, LevelY and the other mappings are those the
    // picture was drawn with.
    SignalPlot& Plot() const { return *window.Plot(); }
    CSignalsWnd window;
};

// The "<unreadable>" text on a failed open makes a comparison fail visibly instead of matching an
// expected empty file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class ConsoleSignalsTest : public QObject {
    Q_OBJECT

private slots:
    // --- Samples and CSV ----------------------------------------------------------

    void csvOfKnownSamplesByteForByte()
    {
        WindowFixture f;
        f.window.AddSample(0, MakeState(0x40, 0x09));
        f.window.AddSample(50, MakeState(0x41, 0x0F, 512, 7, 7));
        f.window.AddSample(100, MakeState(0x42, 0x06, 1, 1023, 7));
        f.window.AddSample(150, MakeState(0x43, 0x01, 256, 1023, 65535));
        // An unknown mode code: no line is known to be analog, no value is used.
        f.window.AddSample(1234567, MakeState(0x00, 0x0A, 9, 9, 9));
        // Column by mode: D4A0 (0x40) fills all four lines, D3A1 (0x41) leaves PB5 empty and fills
        // ADC0, D2A2 also blanks PB4 and adds ADC2, D1A3 blanks PB3 too and adds ADC3. Bits run
        // PB5 0x08, PB4 0x04, PB3 0x02, PB0 0x01: 0x09 gives 1,0,0,1 and 0x06 in D2A2 gives PB3 1,
        // PB0 0. 65535 is written as given, not held to 1023.
        const QByteArray expected = "time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3\n"
                                    "0,D4A0,1,0,0,1,,,\n"
                                    "50,D3A1,,1,1,1,512,,\n"
                                    "100,D2A2,,,1,0,1,1023,\n"
                                    "150,D1A3,,,,1,256,1023,65535\n"
                                    "1234567,unknown,1,0,1,0,,,\n";
        QTemporaryDir dir;
        const QString path = dir.filePath("samples.csv");
        QString error;
        // QVERIFY2 prints the export's error text if the write fails.
        QVERIFY2(f.window.ExportSamples(path, &error), qPrintable(error));
        QCOMPARE(ReadFile(path), expected);
    }

    void csvExportToAnUnwritablePlaceFailsWithAReason()
    {
        WindowFixture f;
        f.window.AddSample(0, MakeState(0x40, 0x01));
        QTemporaryDir dir;
        QString error;
        // QTemporaryDir never made the "missing" subdirectory, so the file cannot be opened and
        // the export must fail and fill in the reason.
        QVERIFY(!f.window.ExportSamples(dir.filePath("missing/samples.csv"), &error));
        QVERIFY(!error.isEmpty());
        // The PNG export takes the same failure path for a path under a directory that does not
        // exist.
        QVERIFY(!f.window.ExportPng(dir.filePath("missing/view.png"), &error));
    }

    // The extension chooses the format: a dump with the lines at their times
    // and the analog channels the first sample's mode uses, a sigrok session
    // held on its 1 kHz grid to the newest sample; any other name is refused.
    void samplesExportInTheFormatTheNameAsksFor()
    {
        WindowFixture f;
        f.window.AddSample(1000, MakeState(0x41, 0x01, 512));
        f.window.AddSample(1050, MakeState(0x41, 0x05, 600));
        QTemporaryDir dir;
        QString error;
        // Both samples are in D3A1, so the VCD declares PB5 as unknown and ADC0 as a real
        // variable.
        QVERIFY2(f.window.ExportSamples(dir.filePath("s.vcd"), &error), qPrintable(error));
        const QByteArray vcd = ReadFile(dir.filePath("s.vcd"));
        QVERIFY2(vcd.contains("$var real 64 % ADC0 $end\n$upscope"), vcd.constData());
        // Times count from the first sample, so 1000 ms is #0 and 1050 ms is #50000. The first
        // step gives every value (PB5 x, PB4 0, PB3 0, PB0 1, ADC0 512). The second gives only
        // what changed: 0x05 sets PB4 (") high and ADC0 becomes 600. A last timestamp one unit
        // later closes the dump.
        QVERIFY2(vcd.endsWith("$enddefinitions $end\n#0\nx!\n0\"\n0#\n1$\nr512 %\n#50000\n1\"\nr600 %\n#50001\n"),
                 vcd.constData());
        // The upper-case ".SR" shows that the extension is matched without regard to case.
        QVERIFY2(f.window.ExportSamples(dir.filePath("s.SR"), &error), qPrintable(error));
        const QByteArray sr = ReadFile(dir.filePath("s.SR"));
        // A sigrok session is a zip archive, so the file begins with a zip local file header.
        QVERIFY(sr.startsWith("PK\x03\x04\x0a"));
        // One analog channel because the first sample's mode, D3A1, uses only ADC0; the rate is
        // the 1 kHz grid.
        QVERIFY(sr.contains("samplerate=1000 Hz\ntotal analog=1\n"));
        QVERIFY(sr.contains("logic-1-1"));
        // An unknown extension is refused before anything is written, as the missing file below
        // confirms.
        QVERIFY(!f.window.ExportSamples(dir.filePath("s.txt"), &error));
        QCOMPARE(error, QString("name the file .csv, .vcd or .sr to choose its format"));
        QVERIFY(!QFile::exists(dir.filePath("s.txt")));
    }

    void exportButtonsAskForAPathAndWrite()
    {
        WindowFixture f;
        f.window.AddSample(0, MakeState(0x40, 0x08));
        f.window.AddSample(50, MakeState(0x40, 0x00));
        QTemporaryDir dir;
        QStringList captions;
        QString next;
        // Stands in for the save dialog: records each caption it is asked with and returns
        // whatever `next` holds at that moment, an empty string meaning cancelled.
        f.window.SetSavePathChooser([&](QWidget*, const QString& caption, const QString&) {
            captions << caption;
            return next;
        });
        // Buttons are found by their text including the mnemonic ampersand; nullptr if none
        // matches.
        auto button = [&](const QString& text) {
            for (auto* b : f.window.findChildren<QPushButton*>()) {
                if (b->text() == text) return b;
            }
            return static_cast<QPushButton*>(nullptr);
        };
        next = dir.filePath("a.csv");
        QTest::mouseClick(button("Export &Samples..."), Qt::LeftButton);
        next = dir.filePath("b.png");
        QTest::mouseClick(button("Export P&NG..."), Qt::LeftButton);
        next.clear();  // cancelled: nothing written, nothing shown
        QTest::mouseClick(button("Export &Samples..."), Qt::LeftButton);
        // The chooser was asked three times, the cancelled click included.
        QCOMPARE(captions.size(), 3);
        // 0x08 is PB5 alone, so the first row reads 1,0,0,0 and the second all zeros. The
        // cancelled third click left this file as the first click wrote it.
        QCOMPARE(ReadFile(dir.filePath("a.csv")), QByteArray("time_ms,mode,PB5,PB4,PB3,PB0,ADC0,ADC2,ADC3\n"
                                                             "0,D4A0,1,0,0,0,,,\n50,D4A0,0,0,0,0,,,\n"));
        // The PNG holds the plot at its widget size and matches a fresh grab of the same widget.
        const QImage png(dir.filePath("b.png"));
        QCOMPARE(png.size(), f.Plot().size());
        QCOMPARE(png.convertToFormat(QImage::Format_RGB32), f.Picture());
    }

    void ringKeepsTheLastTenMinutesAtFiftyMilliseconds()
    {
        SignalHistory history;
        // 12000 samples is ten minutes at one every 50 ms: 600000 / 50.
        QCOMPARE(history.Capacity(), std::size_t{12000});
        constexpr std::int64_t extra = 7;
        // 12007 samples into a ring of 12000 push out the seven oldest, so index i holds the
        // sample taken at (i + 7) * 50 ms.
        for (std::int64_t i = 0; i < 12000 + extra; ++i) {
            history.Add({i * 50, MakeState(0x40, static_cast<std::uint8_t>(i & 0x0F))});
        }
        QCOMPARE(history.Size(), std::size_t{12000});
        // Oldest first, the seven oldest gone, no sample lost or repeated.
        for (std::size_t i = 0; i < history.Size(); ++i) {
            const std::int64_t expected = (static_cast<std::int64_t>(i) + extra) * 50;
            if (history.At(i).timeMs != expected) QFAIL(qPrintable(QString("sample %1 at %2 ms").arg(i).arg(history.At(i).timeMs)));
        }
        // The oldest kept sample is number 7, whose line bits were 7 & 0x0F = 7.
        QCOMPARE(history.At(0).state.lineBits, std::uint8_t{extra & 0x0F});
        // Every kept time is 350 ms or later, so the first at or after 0 is index 0.
        QCOMPARE(history.FirstAtOrAfter(0), std::size_t{0});
        // 351 ms falls just after the oldest (350 ms), so the first sample at or after it is the
        // next one, at 400 ms.
        QCOMPARE(history.FirstAtOrAfter(extra * 50 + 1), std::size_t{1});
        // A time past the newest sample gives Size(), one past the last index.
        QCOMPARE(history.FirstAtOrAfter(history.Newest().timeMs + 1), history.Size());
        const std::string csv = ExportSamples(history, pinvale::captures::CaptureFormat::Csv);
        // A header line plus 12000 rows gives 12001 newlines.
        QCOMPARE(std::count(csv.begin(), csv.end(), '\n'), std::ptrdiff_t{12001});
    }

    void timesNeverRunBackwards()
    {
        // A ring of four; the second sample claims a time before the first.
        SignalHistory history(4);
        history.Add({100, MakeState(0x40, 0)});
        history.Add({40, MakeState(0x40, 1)});
        // The sample claiming 40 ms does not move the newest time back from 100 ms, and index 0
        // remains the first at or after 100.
        QCOMPARE(history.Newest().timeMs, std::int64_t{100});
        QCOMPARE(history.FirstAtOrAfter(100), std::size_t{0});
    }

    // --- Span and pause -----------------------------------------------------------

    void spanIsClampedAndOfferedFromFiveSecondsToTenMinutes()
    {
        WindowFixture f;
        // The span combo is the window's only QComboBox; each entry carries its span in
        // milliseconds as item data.
        auto* combo = f.window.findChild<QComboBox*>();
        QVERIFY(combo != nullptr);
        QCOMPARE(combo->itemData(0).toLongLong(), qint64{5000});
        QCOMPARE(combo->itemData(combo->count() - 1).toLongLong(), qint64{600000});
        combo->setCurrentIndex(combo->count() - 1);
        QCOMPARE(f.window.SpanMs(), std::int64_t{600000});
        // 1000 ms is below the shortest span and is raised to 5000, with the combo following to "5
        // s".
        f.window.SetSpanMs(1000);
        QCOMPARE(f.window.SpanMs(), std::int64_t{5000});
        QCOMPARE(combo->currentText(), QString("5 s"));
        // An hour is above the longest span and is lowered to ten minutes.
        f.window.SetSpanMs(3600000);
        QCOMPARE(f.window.SpanMs(), std::int64_t{600000});
    }

    void spanDecidesHowFarBackTheViewReaches()
    {
        // PB0 low for the first 15 s, high for the last 5 s; 20 s of samples.
        WindowFixture f;
        // One sample every 50 ms from 0 to 20000, PB0 (0x01) high from 15000 on.
        for (std::int64_t t = 0; t <= 20000; t += 50) f.window.AddSample(t, MakeState(0x40, t >= 15000 ? 0x01 : 0x00));
        // PB0 is the fourth lane, index 3 in LINES.
        const int pb0 = 3;
        const QColor line = SignalColors::Line();

        f.window.SetSpanMs(5000);
        QImage image = f.Picture();
        // Three pixels right of the left edge of the 5 s view (15000 to 20000), where PB0 has just
        // gone high.
        const int nearLeft = f.Plot().TimeX(15000) + 3;
        // A time before the view maps to the same x as its left edge, as 0 and 15000 ms do here.
        QCOMPARE(f.Plot().TimeX(15000), f.Plot().TimeX(0));  // the left edge
        QVERIFY(f.ColourAt(image, nearLeft, f.Plot().LevelY(pb0, true), line));
        QVERIFY(!f.ColourAt(image, nearLeft, f.Plot().LevelY(pb0, false), line));

        // The 60 s view runs from -40000 to 20000, so the first sample at 0 is a third of the way
        // across.
        f.window.SetSpanMs(60000);
        image = f.Picture();
        // 20 s of a 60 s view: the samples start a third of the way in.
        const int start = f.Plot().TimeX(0);
        // More than 10 pixels between the view's left edge and the first sample, so any leftward
        // spread of the first trace is caught.
        QVERIFY(start > f.Plot().TimeX(-40000) + 10);
        QVERIFY(f.ColourAt(image, start + 3, f.Plot().LevelY(pb0, false), line));
        QVERIFY(!f.ColourAt(image, start + 3, f.Plot().LevelY(pb0, true), line));
        // At 17500 ms PB0 is high, inside the last five seconds.
        QVERIFY(f.ColourAt(image, f.Plot().TimeX(17500), f.Plot().LevelY(pb0, true), line));
        // Before the first sample nothing is drawn.
        QVERIFY(!f.ColourAt(image, f.Plot().TimeX(-20000), f.Plot().LevelY(pb0, false), line));
    }

    void aReadBeforeTheViewHoldsItsLevelToTheLeftEdge()
    {
        // Two Read Data clicks 60 s apart, seen in a 5 s view: PB4 stays high
        // from the first across the whole view.
        WindowFixture f;
        // PB4 (0x04, lane 1) goes high at 0 ms and low at 60000; the 5 s view covers only 55000 to
        // 60000.
        f.window.AddSample(0, MakeState(0x40, 0x04));
        f.window.AddSample(60000, MakeState(0x40, 0x00));
        f.window.SetSpanMs(5000);
        const QImage image = f.Picture();
        // All three times lie inside the view and before the low sample, so the level from the
        // sample at 0 must reach across the whole view.
        for (std::int64_t t : {55000, 57500, 59900})
            QVERIFY(f.ColourAt(image, f.Plot().TimeX(t), f.Plot().LevelY(1, true), SignalColors::Line()));
    }

    void pauseFreezesTheViewWhileSamplingGoesOn()
    {
        WindowFixture f;
        // 201 samples with PB5 high, 0 to 10000 ms.
        for (std::int64_t t = 0; t <= 10000; t += 50) f.window.AddSample(t, MakeState(0x40, 0x08));
        f.window.SetPaused(true);
        QVERIFY(f.window.IsPaused());
        const QImage frozen = f.Picture();
        // Another 200 samples with all lines low, taken while paused; the ring holds all 401.
        for (std::int64_t t = 10050; t <= 20000; t += 50) f.window.AddSample(t, MakeState(0x40, 0x00));
        QCOMPARE(f.window.History().Size(), std::size_t{401});
        // The paused view keeps ending at the last sample seen before the pause.
        QCOMPARE(f.Plot().ViewEndMs(), std::int64_t{10000});
        QCOMPARE(f.Picture(), frozen);
        // The CSV holds every sample taken, the paused ones too.
        QTemporaryDir dir;
        QVERIFY(f.window.ExportSamples(dir.filePath("s.csv"), nullptr));
        // The CSV's last row is the last paused sample, all four lines low.
        QVERIFY(ReadFile(dir.filePath("s.csv")).endsWith("\n20000,D4A0,0,0,0,0,,,\n"));

        f.window.SetPaused(false);
        // Resuming moves the view end to the newest sample, and at 19000 ms PB5 (lane 0) shows
        // low.
        QCOMPARE(f.Plot().ViewEndMs(), std::int64_t{20000});
        const QImage live = f.Picture();
        QVERIFY(live != frozen);
        QVERIFY(f.ColourAt(live, f.Plot().TimeX(19000), f.Plot().LevelY(0, false), SignalColors::Line()));
    }

    void pauseButtonTogglesThePause()
    {
        WindowFixture f;
        QPushButton* pause = nullptr;
        for (auto* b : f.window.findChildren<QPushButton*>()) {
            // The pause button is looked up by its label, ampersand included.
            if (b->text() == "&Pause") pause = b;
        }
        QVERIFY(pause != nullptr);
        // Each click flips the pause, so two clicks bring it back.
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(f.window.IsPaused());
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(!f.window.IsPaused());
    }

    // --- Traces in the picture ----------------------------------------------------

    void tracesSitWhereTheSamplesPutThem_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("lines");
        // The list length is the number of channels in use, which is also the number of leading
        // lanes greyed out.
        QTest::addColumn<QList<int>>("analog");  // values of the channels in use
        QTest::newRow("D4A0, 0x09") << 0x40 << 0x09 << QList<int>{};
        QTest::newRow("D4A0, 0x06") << 0x40 << 0x06 << QList<int>{};
        QTest::newRow("D3A1") << 0x41 << 0x05 << QList<int>{1023};
        QTest::newRow("D2A2") << 0x42 << 0x0A << QList<int>{0, 600};
        // D1A3 uses all three channels: ADC0 100, ADC2 1023, ADC3 512.
        QTest::newRow("D1A3") << 0x43 << 0x0F << QList<int>{100, 1023, 512};
    }

    void tracesSitWhereTheSamplesPutThem()
    {
        QFETCH(int, mode);
        QFETCH(int, lines);
        QFETCH(QList<int>, analog);
        WindowFixture f;
        // Channels the row does not list are sent as 0.
        const auto at = [&](int i) { return i < analog.size() ? std::uint16_t(analog[i]) : std::uint16_t{0}; };
        for (std::int64_t t = 0; t <= 30000; t += 50)
            f.window.AddSample(t, MakeState(std::uint8_t(mode), std::uint8_t(lines), at(0), at(1), at(2)));
        const QImage image = f.Picture();
        const SignalPlot& plot = f.Plot();
        // 15000 ms sits in the middle of the 30 s of samples.
        const int x = plot.TimeX(15000);
        const int analogInUse = static_cast<int>(analog.size());

        for (int line = 0; line < 4; ++line) {
            // The first analogInUse lanes are in analog use, but lane 3 (PB0) stays digital even
            // in D1A3, where three lanes are grey.
            const bool digital = line >= analogInUse || line == 3;
            // The line's bit comes from LINES, so lane 0 with mask 0x08 is high when bit 3 of the
            // row's line bits is set.
            const bool high = (lines & pinvale::LINES[line].mask) != 0;
            const QString which = QString("line %1").arg(pinvale::LINES[line].name);
            if (digital) {
                QVERIFY2(f.ColourAt(image, x, plot.LevelY(line, high), SignalColors::Line()), qPrintable(which));
                // The trace must be at the sample's level and absent from the other level.
                QVERIFY2(!f.ColourAt(image, x, plot.LevelY(line, !high), SignalColors::Line()), qPrintable(which));
            } else {
                // In analog use: greyed at mid-lane, at neither level.
                QVERIFY2(f.ColourAt(image, x, plot.AnalogUseY(line), SignalColors::InAnalogUse()), qPrintable(which));
                for (bool level : {false, true}) {
                    // A greyed lane draws nothing at either level, in the line colour or in the
                    // grey.
                    QVERIFY2(!f.ColourAt(image, x, plot.LevelY(line, level), SignalColors::Line()), qPrintable(which));
                    QVERIFY2(!f.ColourAt(image, x, plot.LevelY(line, level), SignalColors::InAnalogUse()), qPrintable(which));
                }
            }
        }
        for (int channel = 0; channel < 3; ++channel) {
            const QColor colour = SignalColors::Analog(channel);
            bool drawnSomewhere = false;
            // The scan runs over the whole analog band, one pixel beyond each end, to find the
            // channel's colour anywhere at x.
            for (int y = plot.AnalogY(1023) - 1; y <= plot.AnalogY(0) + 1; ++y) drawnSomewhere |= image.pixelColor(x, y) == colour;
            // A channel in use is drawn at its value; one not in use must appear nowhere in the
            // band.
            if (channel < analogInUse) QVERIFY(f.ColourAt(image, x, plot.AnalogY(analog[channel]), colour));
            else QVERIFY2(!drawnSomewhere, qPrintable(QString("channel %1 not in use").arg(channel)));
        }
    }

    void drawingSampleBySampleMatchesDrawingAtOnce_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::newRow("5 s") << qint64{5000};
        QTest::newRow("1 min") << qint64{60000};
        QTest::newRow("10 min") << qint64{600000};
    }

    void drawingSampleBySampleMatchesDrawingAtOnce()
    {
        // Each new sample redraws only the columns it touches and moves the
        // rest: the picture must be the one that drawing everything gives.
        QFETCH(qint64, span);
        WindowFixture f;
        f.window.SetSpanMs(span);
        std::int64_t t = 0;
        for (int i = 0; i < 1500; ++i) {
            // i = 0, 97, 194 and so on leave a 3 s gap; the other steps vary from 40 to 62 ms,
            // since (i * 7) % 23 runs from 0 to 22.
            t += i % 97 == 0 ? 3000 : 40 + (i * 7) % 23;  // jitter, and a pause of the reads now and then
            // The mode moves through 0x40 to 0x43, changing every 200 samples, so the greying
            // changes as well.
            const std::uint8_t mode = std::uint8_t(0x40 + (i / 200) % 4);
            f.window.AddSample(t, MakeState(mode, std::uint8_t((i * 5) % 16), std::uint16_t((i * 37) % 1024),
                                        std::uint16_t((i * 11) % 1024), std::uint16_t(1023 - i % 1024)));
            // Events run only every third sample, so some repaints cover several new samples at
            // once.
            if (i % 3 == 0) QApplication::processEvents();
        }
        QApplication::processEvents();
        // What the screen shows: only the parts that each sample marked as
        // changed were painted again.
        const QPoint origin = f.Plot().mapTo(&f.window, QPoint(0, 0));
        const QImage onScreen = f.window.screen()
                                    ->grabWindow(f.window.winId(), origin.x(), origin.y(), f.Plot().width(), f.Plot().height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(onScreen.size(), f.Plot().size());
        // Setting the same span again drops the held picture, so Picture() draws it whole from the
        // ring.
        f.window.SetSpanMs(span);  // drops the picture: drawn afresh
        QCOMPARE(f.Picture(), onScreen);
    }

    void greyingFollowsTheModeOfEachSample()
    {
        // PB5 digital and high for 10 s, then ADC0 for 10 s.
        WindowFixture f;
        // PB5 (0x08) high in D4A0 up to 10 s, then D3A1 with the same bits and ADC0 at 300, so
        // PB5's lane turns grey.
        for (std::int64_t t = 0; t <= 20000; t += 50)
            f.window.AddSample(t, t < 10000 ? MakeState(0x40, 0x08) : MakeState(0x41, 0x08, 300));
        const QImage image = f.Picture();
        const SignalPlot& plot = f.Plot();
        const int before = plot.TimeX(5000), after = plot.TimeX(15000);
        QVERIFY(f.ColourAt(image, before, plot.LevelY(0, true), SignalColors::Line()));
        QVERIFY(!f.ColourAt(image, before, plot.AnalogUseY(0), SignalColors::InAnalogUse()));
        QVERIFY(f.ColourAt(image, after, plot.AnalogUseY(0), SignalColors::InAnalogUse()));
        QVERIFY(!f.ColourAt(image, after, plot.LevelY(0, true), SignalColors::Line()));
        // The ADC0 trace appears only where D3A1 has the channel in use.
        QVERIFY(!f.ColourAt(image, before, plot.AnalogY(300), SignalColors::Analog(0)));
        QVERIFY(f.ColourAt(image, after, plot.AnalogY(300), SignalColors::Analog(0)));
    }

    void lastValuesShowTheChannelsInUse_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("texts");
        // The three texts are ADC0, ADC2 and ADC3 in that order; a channel the mode does not use
        // shows "---".
        QTest::newRow("D4A0") << 0x40 << QStringList{"ADC0 ---", "ADC2 ---", "ADC3 ---"};
        QTest::newRow("D3A1") << 0x41 << QStringList{"ADC0 256", "ADC2 ---", "ADC3 ---"};
        QTest::newRow("D2A2") << 0x42 << QStringList{"ADC0 256", "ADC2 1023", "ADC3 ---"};
        // 65535 is shown as is, not held to 1023.
        QTest::newRow("D1A3") << 0x43 << QStringList{"ADC0 256", "ADC2 1023", "ADC3 65535"};
        // 0x44 is no known mode, so no channel counts as in use.
        QTest::newRow("unknown mode") << 0x44 << QStringList{"ADC0 ---", "ADC2 ---", "ADC3 ---"};
    }

    void lastValuesShowTheChannelsInUse()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, texts);
        QStringList shown;
        for (const std::string& text : LastValueTexts(MakeState(std::uint8_t(mode), 0, 256, 1023, 65535))) {
            shown << QString::fromStdString(text);
        }
        QCOMPARE(shown, texts);
    }

    void analogScaleRunsFromZeroAtTheBottomTo1023AtTheTop()
    {
        WindowFixture f;
        const SignalPlot& plot = f.Plot();
        // Larger values sit higher: 1023 above 512 above 0.
        QVERIFY(plot.AnalogY(1023) < plot.AnalogY(512));
        QVERIFY(plot.AnalogY(512) < plot.AnalogY(0));
        QVERIFY(plot.AnalogY(0) < plot.height());
        // The analog band lies below the low level of the last lane and ends inside the plot.
        QVERIFY(plot.AnalogY(1023) > plot.LevelY(3, false));  // below the lanes
        // Values above 1023 are held at the top of the scale.
        QCOMPARE(plot.AnalogY(65535), plot.AnalogY(1023));
        // In every lane the high level is drawn above the low one.
        QVERIFY(plot.LevelY(0, true) < plot.LevelY(0, false));
    }

    // --- The window beside the dialog ---------------------------------------------

    void shortcutAndContextMenuOpenTheWindow()
    {
        DialogFixture f;
        // The dialog makes the signals window only when first asked for it.
        QVERIFY(f.dialog->SignalsWindow() == nullptr);
        QTest::keyClick(f.dialog.get(), Qt::Key_G, Qt::ControlModifier);
        CSignalsWnd* window = f.dialog->SignalsWindow();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        // Closing only hides the window; the dialog keeps it, as the later comparison with the
        // same pointer shows.
        window->close();
        QVERIFY(!window->isVisible());

        bool chosen = false;
        // The timer is queued before the context menu event is sent, so it inspects whichever
        // popup is active 50 ms later.
        QTimer::singleShot(50, f.dialog.get(), [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            const QList<QAction*> actions = menu->actions();
            // Signals, a separator, About: the About entry stays the last.
            QVERIFY(actions.size() >= 3);
            // Third from last, since the separator and About follow it.
            QAction* signalsEntry = actions[actions.size() - 3];
            QCOMPARE(signalsEntry->text(), QString("&Signals..."));
            QCOMPARE(signalsEntry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
            chosen = true;
            signalsEntry->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 60), f.dialog->mapToGlobal(QPoint(200, 60)));
        QApplication::sendEvent(f.dialog.get(), &event);
        // QTRY_VERIFY keeps the event loop running until the timer's lambda has chosen the entry.
        QTRY_VERIFY(chosen);
        // The same window, shown again with what it had.
        QCOMPARE(f.dialog->SignalsWindow(), window);
        QVERIFY(window->isVisible());
    }

    void windowMenuCommandOpensTheWindow_data()
    {
        // As for About, the platform's low four bits do not count.
        QTest::addColumn<uint>("command");
        QTest::addColumn<bool>("opens");
        QTest::newRow("0x0030") << 0x0030u << true;
        QTest::newRow("0x003F") << 0x003Fu << true;
        QTest::newRow("0x0020") << 0x0020u << false;
        QTest::newRow("0x0040") << 0x0040u << false;
    }

    void windowMenuCommandOpensTheWindow()
    {
        QFETCH(uint, command);
        QFETCH(bool, opens);
        DialogFixture f;
        f.dialog->OnSysCommand(command);
        QCOMPARE(f.dialog->SignalsWindow() != nullptr && f.dialog->SignalsWindow()->isVisible(), opens);
        // Opening the window leaves the dialog shown.
        QVERIFY(f.dialog->isVisible());
    }

    void noticeShowsWhileAutoPollingIsOff()
    {
        DialogFixture f;
        f.dialog->OnSysCommand(IDM_SIGNALS);
        CSignalsWnd* window = f.dialog->SignalsWindow();
        QVERIFY(window != nullptr);
        // Auto Polling starts off, so a freshly opened window shows the notice.
        QVERIFY(window->IsNoticeShown());
        bool found = false;
        for (QLabel* label : window->findChildren<QLabel*>()) found |= label->text() == "Auto Polling is off" && label->isVisible();
        QVERIFY(found);
        // Each click toggles Auto Polling, and the notice follows it both ways.
        f.Click(IDC_AUTO_POLLING);
        QVERIFY(!window->IsNoticeShown());
        f.Click(IDC_AUTO_POLLING);
        QVERIFY(window->IsNoticeShown());
        // Opened while polling is on: no notice from the start.
        DialogFixture g;
        g.Click(IDC_AUTO_POLLING);
        g.dialog->OnSysCommand(IDM_SIGNALS);
        QVERIFY(!g.dialog->SignalsWindow()->IsNoticeShown());
    }

    void fedByTheDialogsOwnReadsWithNoTrafficOfItsOwn()
    {
        DialogFixture f;
        DeviceConfig config;
        auto& device = SimulatedBus::Instance().Attach(config);
        // PB4 (0x04) and PB0 (0x01) high on the wire.
        device.Firmware().SetExternalLevels(0x05);
        f.Click(IDC_INITIALIZE);
        const std::size_t beforeOpening = TransferCount();
        f.dialog->OnSysCommand(IDM_SIGNALS);
        CSignalsWnd* window = f.dialog->SignalsWindow();
        // 150 ms with the window open add neither transfers nor samples: the window asks the
        // device for nothing.
        QTest::qWait(150);
        QCOMPARE(TransferCount(), beforeOpening);
        QCOMPARE(window->History().Size(), std::size_t{0});

        // One Read Data click is one get and one sample with its reply.
        f.Click(IDC_READ_DATA);
        QCOMPARE(window->History().Size(), std::size_t{1});
        QCOMPARE(CountOf(TransferKind::Get, beforeOpening), std::size_t{1});
        QCOMPARE(window->History().Newest().state.modeCode, std::uint8_t{0x40});
        QCOMPARE(window->History().Newest().state.lineBits, std::uint8_t{0x05});

        // Polling: one sample per get, nothing more.
        f.Click(IDC_AUTO_POLLING);
        // Polling runs for about 300 ms and then stops; every transfer in that time is a get, each
        // giving one sample.
        QTest::qWait(300);
        f.Click(IDC_AUTO_POLLING);
        const std::size_t gets = CountOf(TransferKind::Get, beforeOpening);
        QVERIFY(gets >= 3);
        QCOMPARE(window->History().Size(), gets);
        QCOMPARE(TransferCount() - beforeOpening, gets);
        // Times follow the clock of the reads.
        QVERIFY(window->History().Newest().timeMs - window->History().At(1).timeMs >= 40 * std::int64_t(gets - 2));
    }

    void aFailedReadAddsNoSample()
    {
        DialogFixture f;
        auto& device = SimulatedBus::Instance().Attach(DeviceConfig{});
        f.Click(IDC_INITIALIZE);
        f.dialog->OnSysCommand(IDM_SIGNALS);
        // With gets failing, Read Data hands the window no sample.
        device.Fault().get = true;
        f.Click(IDC_READ_DATA);
        QCOMPARE(f.dialog->SignalsWindow()->History().Size(), std::size_t{0});
    }
};

QTEST_MAIN(ConsoleSignalsTest)
#include "tst_console_signals.moc"
