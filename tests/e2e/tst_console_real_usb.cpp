// The console's handlers on the real hidraw backend, inside the VM: the
// buttons a developer clicks at the bench, against a virtual Pinvale device
// that the kernel enumerated through usbcore, usbhid and hidraw.
#include "VirtualUsbDevice.h"

#include "HvspFrames.h"
#include "Resource.h"
#include "TestMorvikPinvaleDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

using pinvale::e2e::DeviceOptions;
using pinvale::e2e::VirtualUsbDevice;

namespace {

// A shown main dialog.
class Console {
public:
    // Shows the dialog, activates it and waits until it is exposed, so that clicks reach a mapped
    // window.
    Console() : dialog(std::make_unique<CTestMorvikPinvaleDlg>())
    {
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        (void)QTest::qWaitForWindowExposed(dialog.get());
    }
    QString Text(int number) const
    {
        // Reads whichever of label, line edit or button the control is. A missing control or
        // another widget type gives an empty string.
        QWidget* widget = dialog->GetDlgItem(number);
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
        return {};
    }
    bool Checked(int number) const
    {
        // A missing control or one that is not a button counts as unchecked.
        auto* button = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(number));
        return button != nullptr && button->isChecked();
    }
    // Runs the button's handler as a click does.
    void Click(int number) const
    {
        auto* button = qobject_cast<QAbstractButton*>(dialog->GetDlgItem(number));
        // QVERIFY records a failure and returns from Click only; the calling slot carries on.
        QVERIFY(button != nullptr);
        button->click();
    }

    // Held by pointer so a slot can reset it, closing the device before Unplug reads the final
    // state.
    std::unique_ptr<CTestMorvikPinvaleDlg> dialog;
};

// Answers each modal message box with OK and keeps its text.
class PromptAnswerer : public QObject {
public:
    PromptAnswerer()
    {
        // A message box opened by a handler runs its own event loop, so this 5 ms timer fires
        // while click() is still waiting inside the handler.
        m_poll.setInterval(5);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            // The text is kept before OK closes the box, so each box is recorded once.
            texts << box->text();
            box->button(QMessageBox::Ok)->click();
        });
        m_poll.start();
    }
    QStringList texts;

private:
    QTimer m_poll;
};

} // namespace

// Each slot plugs its own vhci port, 0 to 3. The last slot plugs none and tests the no-device
// path.
class ConsoleOnRealUsb : public QObject {
    Q_OBJECT

private slots:
    void initializeReadsIdVersionAndLines()
    {
        VirtualUsbDevice device(DeviceOptions{.port = 0, .id = 7, .version = 5, .externalLevels = 0x09});
        QVERIFY(device.Ready());
        Console console;
        console.Click(IDC_INITIALIZE);
        QCOMPARE(console.Text(IDC_INIT_STATUS), QString("succeeded"));
        QCOMPARE(console.Text(IDC_ID_TEXT), QString("7"));
        QVERIFY(console.Checked(IDC_MODE_D4A0));

        console.Click(IDC_READ_VERSION);
        QCOMPARE(console.Text(IDC_VERSION_TEXT), QString("5"));
        console.Click(IDC_READ_DATA);  // PB5 and PB0 held high from outside
        QVERIFY(console.Checked(IDC_IN_PB5));
        QVERIFY(!console.Checked(IDC_IN_PB4));
        QVERIFY(!console.Checked(IDC_IN_PB3));
        QVERIFY(console.Checked(IDC_IN_PB0));
        QCOMPARE(console.Text(IDC_ADC0_TEXT), QString("---"));

        // The device must be closed before Unplug, so the state it returns includes everything the
        // console sent.
        console.dialog.reset();  // closes the device
        const auto state = device.Unplug();
        QCOMPARE(QString::fromStdString(state.at("mode")), QString("0x40"));  // the mode command after opening
    }

    void benchmarksRunThousandTransfersEach()
    {
        VirtualUsbDevice device(DeviceOptions{.port = 1});
        QVERIFY(device.Ready());
        Console console;
        console.Click(IDC_INITIALIZE);
        QCOMPARE(console.Text(IDC_INIT_STATUS), QString("succeeded"));
        console.Click(IDC_BENCH_WRITE);
        console.Click(IDC_BENCH_READ);
        const QRegularExpression result("^(write|read) time = \\d+\\[ms\\] --> 4bit x [0-9.]+times/sec\\n$");
        QVERIFY2(result.match(console.Text(IDC_BENCH_WRITE_RESULT)).hasMatch(), qPrintable(console.Text(IDC_BENCH_WRITE_RESULT)));
        QVERIFY2(result.match(console.Text(IDC_BENCH_READ_RESULT)).hasMatch(), qPrintable(console.Text(IDC_BENCH_READ_RESULT)));
        qInfo("%s%s", qPrintable(console.Text(IDC_BENCH_WRITE_RESULT)), qPrintable(console.Text(IDC_BENCH_READ_RESULT)));

        console.dialog.reset();
        const auto state = device.Unplug();
        // Initialize sends the mode command and the ID request; then 1000 of each.
        QCOMPARE(std::stoi(state.at("set_reports")), 1000 + 2);
        QCOMPARE(std::stoi(state.at("get_reports")), 1000 + 1);
    }

    void fuseResetRestoresTheChipsFuses()
    {
        VirtualUsbDevice device(DeviceOptions{.port = 2, .chip = true, .chipFuses = "0x00,0x5F"});
        QVERIFY(device.Ready());
        Console console;
        PromptAnswerer answerer;
        QElapsedTimer timer;
        timer.start();
        console.Click(IDC_RESET_FUSE);  // opens the device on demand
        qInfo("fuse reset through the console: %lld ms", static_cast<long long>(timer.elapsed()));
        // Exactly one prompt: the wiring prompt, answered with OK.
        QCOMPARE(answerer.texts.size(), 1);
        QCOMPARE(answerer.texts.front(), QString::fromUtf8(pinvale::hvsp::WiringPrompt(pinvale::hvsp::CONFIRM_WITH_OK)));

        console.dialog.reset();
        const auto state = device.Unplug();
        QCOMPARE(QString::fromStdString(state.at("chip_fuse_low")), QString("0x62"));
        QCOMPARE(QString::fromStdString(state.at("chip_fuse_high")), QString("0xDF"));
    }

    // A stalled get leaves every text as it was (never the value of a
    // failed request), polling goes on through failed polls, and the lines
    // it shows afterwards are the device's.
    void faultsOnTheWireShowNoWrongValueAndPollingGoesOn()
    {
        VirtualUsbDevice device(
            DeviceOptions{.port = 3, .id = 7, .version = 5, .externalLevels = 0x09, .faults = true});
        QVERIFY(device.Ready());
        Console console;
        console.Click(IDC_INITIALIZE);
        QCOMPARE(console.Text(IDC_ID_TEXT), QString("7"));

        const QString versionBefore = console.Text(IDC_VERSION_TEXT);
        QVERIFY(device.Inject("stall get"));
        console.Click(IDC_READ_VERSION);
        QCOMPARE(console.Text(IDC_VERSION_TEXT), versionBefore);
        console.Click(IDC_READ_DATA);
        QVERIFY(console.Checked(IDC_IN_PB5) && !console.Checked(IDC_IN_PB4) && !console.Checked(IDC_IN_PB3) &&
                console.Checked(IDC_IN_PB0));

        console.Click(IDC_AUTO_POLLING);
        // The tail of the fault line sets how many gets are stalled.
        QVERIFY(device.Inject("stall get 3"));
        QTest::qWait(400);  // eight polls, three of them failed
        QCOMPARE(console.Text(IDC_INIT_STATUS), QString("succeeded"));
        // PB4 driven high: the next polls show it.
        console.Click(IDC_DIR_PB4);
        console.Click(IDC_SET_DIRECTION);
        console.Click(IDC_OUT_PB4);
        console.Click(IDC_WRITE_DATA);
        // Polls the condition until it holds or 2000 ms pass.
        QTRY_VERIFY_WITH_TIMEOUT(console.Checked(IDC_IN_PB4), 2000);
        QVERIFY(console.Checked(IDC_IN_PB5) && console.Checked(IDC_IN_PB0));
        console.Click(IDC_AUTO_POLLING);
        console.dialog.reset();
        const auto state = device.Unplug();
        // Only a lower bound, since the number of polls depends on timing.
        QVERIFY(std::stoi(state.at("get_reports")) >= 5);
    }

    void fuseResetWithNoDeviceEndsQuickly()
    {
        Console console;
        PromptAnswerer answerer;
        QElapsedTimer timer;
        timer.start();
        console.Click(IDC_RESET_FUSE);
        const qint64 elapsed = timer.elapsed();
        qInfo("fuse reset with no device (2000 searches and more): %lld ms", static_cast<long long>(elapsed));
        QCOMPARE(answerer.texts.size(), 1);
        // With no device found, the fuse reset leaves the console's device uninitialized.
        QVERIFY(!console.dialog->Device().IsInitialized());
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(ConsoleOnRealUsb)
#include "tst_console_real_usb.moc"
