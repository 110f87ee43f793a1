// The main dialog at work against the simulated device: start state, Exit,
// Enter, Escape and close, the About entry, the connection and identity panel
// and the read mode and port panel, polling included.
#include "ConsoleFixture.h"
#include "ReadModeCases.h"

#include <QAbstractEventDispatcher>
#include <QContextMenuEvent>
#include <QButtonGroup>
#include <QMenu>
#include <QSignalSpy>


using namespace console_test;
using pinvale::sim::DeviceConfig;
using pinvale::sim::SimulatedDevice;

namespace {

// Attaches a simulated device that answers with the given ID and version. The defaults are 7 and
// 1, and the device is not opened.
SimulatedDevice& AttachDevice(std::uint8_t id = 7, std::uint8_t version = 1)
{
    DeviceConfig config;
    config.id = id;
    config.version = version;
    return SimulatedBus::Instance().Attach(config);
}

using Bytes = std::vector<std::uint8_t>;

// Periods of the dialog's registered timers whose identifier is the polling
// timer's.
QList<int> PollingIntervals(CTestMorvikPinvaleDlg& dialog)
{
    QList<int> intervals;
    // Asks the thread's event dispatcher for the dialog's timers and keeps those whose ID matches
    // the polling timer. While polling is on, the result should hold one interval. Once polling
    // stops it should be empty, since the timer is no longer registered.
    for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(&dialog)) {
        if (timer.timerId == dialog.PollingTimerId()) intervals << timer.interval;
    }
    return intervals;
}

} // namespace

// Each slot builds its own DialogFixture and drives the dialog through clicks, keys and direct
// calls, then checks its texts and boxes along with the transfers logged by the simulated bus.
class ConsoleDialogTest : public QObject {
    Q_OBJECT

private slots:
    void startState()
    {
        DialogFixture f;
        // All four status and result texts start as "-----".
        for (int status : {IDC_INIT_STATUS, IDC_UNINIT_STATUS, IDC_BENCH_WRITE_RESULT, IDC_BENCH_READ_RESULT})
            QCOMPARE(f.Text(status), QString("-----"));
        QCOMPARE(f.Text(IDC_VERSION_TEXT), QString("Version"));
        QCOMPARE(f.Text(IDC_ID_TEXT), QString("ID"));
        QCOMPARE(f.Text(IDC_ID_EDIT), QString("0"));
        QCOMPARE(f.Text(IDC_ADC0_TEXT), QString("ADC0"));
        QCOMPARE(f.Text(IDC_ADC2_TEXT), QString("ADC2"));
        QCOMPARE(f.Text(IDC_ADC3_TEXT), QString("ADC3"));
        // Every checkable button with a control ID from 1002 to 1032 starts unchecked. The
        // button's object name is printed for whichever one fails.
        for (int control = 1002; control <= 1032; ++control) {
            if (auto* button = qobject_cast<QAbstractButton*>(f.Item(control)); button && button->isCheckable())
                QVERIFY2(!button->isChecked(), qPrintable(button->objectName()));
        }
        for (int input : {IDC_IN_PB5, IDC_IN_PB4, IDC_IN_PB3, IDC_IN_PB0}) QVERIFY(f.Shown(input));
        // Keyboard focus starts on Initialize, and building the dialog sends nothing to the bus.
        QCOMPARE(f.dialog->focusWidget(), f.Item(IDC_INITIALIZE));
        QCOMPARE(f.dialog->IdValue(), 0);
        QVERIFY(!f.dialog->Device().IsInitialized());
        QVERIFY(!f.dialog->IsPolling());
        QCOMPARE(TransferCount(), std::size_t{0});
    }

    // --- Exit, Enter, Escape, close ---------------------------------------------

    void exitRunsTheExchange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("warning");  // empty: the dialog ends
        QTest::addColumn<int>("idAfter");
        // Empty and non-numeric fields leave the ID at 0. 300 and -1 parse but are out of range,
        // and the ID still takes them. A value past 2^31 clamps to 2147483647. A leading blank is
        // skipped and trailing letters are ignored, so " 42xyz" is accepted as 42.
        QTest::newRow("abc") << "abc" << "Enter an integer." << 0;
        QTest::newRow("empty") << "" << "Enter an integer." << 0;
        QTest::newRow("300") << "300" << "Enter an integer between 0 and 255." << 300;
        QTest::newRow("-1") << "-1" << "Enter an integer between 0 and 255." << -1;
        QTest::newRow("past 2^31") << "4294967338" << "Enter an integer between 0 and 255." << 2147483647;
        QTest::newRow("blank 42xyz") << " 42xyz" << "" << 42;
        QTest::newRow("255") << "255" << "" << 255;
    }
    void exitRunsTheExchange()
    {
        QFETCH(QString, field);
        QFETCH(QString, warning);
        QFETCH(int, idAfter);
        DialogFixture f;
        f.SetIdField(field);
        ModalResponder responder;
        f.Click(IDOK);
        QCOMPARE(f.dialog->IdValue(), idAfter);
        // With no warning expected, Exit accepts the dialog and hides it without any box.
        if (warning.isEmpty()) {
            QVERIFY(responder.seen.empty());
            QVERIFY(!f.dialog->isVisible());
            QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
            return;
        }
        QCOMPARE(responder.seen.size(), std::size_t{1});
        QCOMPARE(responder.seen[0].text, warning);
        QCOMPARE(responder.seen[0].title, QString("TestMorvikPinvale"));
        QCOMPARE(responder.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(responder.seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(f.dialog->isVisible());
        auto* edit = qobject_cast<QLineEdit*>(f.Item(IDC_ID_EDIT));
        // After the warning, focus goes back to the ID field with its whole text selected, ready
        // to be typed over.
        QCOMPARE(f.dialog->focusWidget(), edit);
        QCOMPARE(edit->selectedText(), field);
        // Escape still ends it, with no exchange and no box.
        QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    }

    void enterOnAPushButtonClicksIt()
    {
        DialogFixture f;
        AttachDevice();
        f.SetIdField("abc");  // Exit would complain: it must not run
        ModalResponder responder;
        f.Item(IDC_INITIALIZE)->setFocus();
        // Return on a focused push button clicks that button, so Initialize runs. Exit does not
        // run, since the bad field would have raised a warning.
        QTest::keyClick(f.Item(IDC_INITIALIZE), Qt::Key_Return);
        QCOMPARE(f.Text(IDC_INIT_STATUS), QString("succeeded"));
        QVERIFY(responder.seen.empty());
        QVERIFY(f.dialog->isVisible());
    }

    // Enter on the ID field or on a check box acts as Exit. It warns on 300 and keeps the dialog
    // open, then accepts 5 and ends it.
    void enterElsewhereActsAsExit_data()
    {
        QTest::addColumn<int>("focus");
        QTest::newRow("ID field") << IDC_ID_EDIT;
        QTest::newRow("check box") << IDC_DIR_PB3;
    }
    void enterElsewhereActsAsExit()
    {
        QFETCH(int, focus);
        DialogFixture f;
        f.SetIdField("300");
        f.Item(focus)->setFocus();
        {
            ModalResponder responder;
            QTest::keyClick(f.Item(focus), Qt::Key_Return);
            QCOMPARE(responder.seen.size(), std::size_t{1});
            QCOMPARE(responder.seen[0].text, QString("Enter an integer between 0 and 255."));
        }
        QVERIFY(f.dialog->isVisible());
        f.SetIdField("5");
        f.Item(focus)->setFocus();
        // Key_Enter, the keypad key, behaves like Return here.
        QTest::keyClick(f.Item(focus), Qt::Key_Enter);
        QVERIFY(!f.dialog->isVisible());
        QCOMPARE(f.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(f.dialog->IdValue(), 5);
    }

    // Each Alt+letter row must reach its button.
    void mnemonicsReachTheirButtons_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("button");
        QTest::newRow("Alt+I") << int(Qt::Key_I) << IDC_INITIALIZE;
        QTest::newRow("Alt+U") << int(Qt::Key_U) << IDC_UNINITIALIZE;
        QTest::newRow("Alt+M") << int(Qt::Key_M) << IDC_SET_READ_MODE;
        QTest::newRow("Alt+D") << int(Qt::Key_D) << IDC_SET_DIRECTION;
        QTest::newRow("Alt+W") << int(Qt::Key_W) << IDC_WRITE_DATA;
        QTest::newRow("Alt+R") << int(Qt::Key_R) << IDC_READ_DATA;
    }
    void mnemonicsReachTheirButtons()
    {
        QFETCH(int, key);
        QFETCH(int, button);
        DialogFixture f;
        // The spy counts the clicked signals of the button under test only.
        QSignalSpy clicks(qobject_cast<QAbstractButton*>(f.Item(button)), &QAbstractButton::clicked);
        QTest::keyClick(f.dialog.get(), Qt::Key(key), Qt::AltModifier);
        // A mnemonic presses the button and releases it a moment later.
        QTRY_COMPARE(clicks.count(), 1);
    }

    void escapeAndCloseEndWithoutExchange()
    {
        // The same checks run once for Escape and once for close(). Neither path runs the
        // exchange, so "abc" raises no warning and the ID stays 0.
        for (bool useClose : {false, true}) {
            DialogFixture f;
            f.SetIdField("abc");
            ModalResponder responder;
            if (useClose) f.dialog->close();
            else QTest::keyClick(f.dialog.get(), Qt::Key_Escape);
            QVERIFY(responder.seen.empty());
            QVERIFY(!f.dialog->isVisible());
            QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
            QCOMPARE(f.dialog->IdValue(), 0);
        }
    }

    // --- About ---------------------------------------------------------------------

    void f1OpensTheAboutBox()
    {
        DialogFixture f;
        ModalResponder responder;
        // F1 opens the About box, and the dialog stays open behind it.
        QTest::keyClick(f.dialog.get(), Qt::Key_F1);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        QCOMPARE(responder.seen[0].className, QString("CAboutDlg"));
        QCOMPARE(responder.seen[0].title, QString("About TestMorvikPinvale"));
        QVERIFY(responder.seen[0].aboutTexts.contains("TestMorvikPinvale, Version 1.0|"));
        QVERIFY(f.dialog->isVisible());
    }

    void contextMenuEndsWithTheAboutEntry()
    {
        DialogFixture f;
        ModalResponder responder;
        bool menuChecked = false;
        // The menu runs its own loop: inspect it and choose About from inside.
        QTimer::singleShot(50, f.dialog.get(), [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            const QList<QAction*> actions = menu->actions();
            QVERIFY(actions.size() >= 2);
            QCOMPARE(actions.last()->text(), QString("&About TestMorvikPinvale..."));
            QVERIFY(actions[actions.size() - 2]->isSeparator());
            menuChecked = true;
            // The menu's own loop only returns once the menu closes, so About is chosen before the
            // menu is closed.
            actions.last()->trigger();
            menu->close();
        });
        // A mouse context event at (200, 60) in the dialog's coordinates, with its matching global
        // position.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 60), f.dialog->mapToGlobal(QPoint(200, 60)));
        QApplication::sendEvent(f.dialog.get(), &event);
        QTRY_VERIFY(menuChecked);
        // The About box opens from the chosen entry after the menu's loop has returned, hence the
        // retrying wait.
        QTRY_COMPARE(responder.seen.size(), std::size_t{1});
        QCOMPARE(responder.seen[0].className, QString("CAboutDlg"));
    }

    void systemCommands_data()
    {
        QTest::addColumn<uint>("command");
        QTest::addColumn<bool>("about");
        QTest::addColumn<bool>("closes");
        // 0x0010 and 0x001F open About and 0x0020 does not. SC_CLOSE ends the dialog as rejected.
        QTest::newRow("0x0010") << 0x0010u << true << false;
        QTest::newRow("0x001F") << 0x001Fu << true << false;
        QTest::newRow("0x0020") << 0x0020u << false << false;
        QTest::newRow("SC_CLOSE") << 0xF060u << false << true;
    }
    void systemCommands()
    {
        QFETCH(uint, command);
        QFETCH(bool, about);
        QFETCH(bool, closes);
        DialogFixture f;
        // A bad ID field means a close that ran the exchange would show a warning. The zero box
        // count for SC_CLOSE shows it does not.
        f.SetIdField("abc");
        ModalResponder responder;
        f.dialog->OnSysCommand(command);
        // Lets any box the command queued open before the count is taken.
        QTest::qWait(30);
        QCOMPARE(responder.seen.size(), std::size_t{about ? 1u : 0u});
        QCOMPARE(f.dialog->isVisible(), !closes);
        if (closes) QCOMPARE(f.dialog->result(), int(QDialog::Rejected));
    }

    // --- Connection and identity panel ---------------------------------------------

    void initializeOpensSelectsModeAndReadsId()
    {
        DialogFixture f;
        AttachDevice(7);
        f.Click(IDC_MODE_D1A3);
        f.Click(IDC_SET_READ_MODE);  // no device yet: nothing happens
        QCOMPARE(TransferCount(), std::size_t{0});
        f.Click(IDC_INITIALIZE);
        QCOMPARE(f.Text(IDC_INIT_STATUS), QString("succeeded"));
        // Initialize checks the D4A0 radio and unchecks the earlier D1A3 choice, and shows all
        // four input boxes.
        QVERIFY(f.Checked(IDC_MODE_D4A0));
        for (int radio : {IDC_MODE_D3A1, IDC_MODE_D2A2, IDC_MODE_D1A3}) QVERIFY(!f.Checked(radio));
        for (int input : {IDC_IN_PB5, IDC_IN_PB4, IDC_IN_PB3, IDC_IN_PB0}) QVERIFY(f.Shown(input));
        const auto& transfers = SimulatedBus::Instance().Transfers();
        // Initialize sends exactly three transfers: the 0x40 mode set, the 0x82 set, then a get.
        // After them the ID text shows the device's 7 and the version text is left untouched.
        QCOMPARE(transfers.size(), std::size_t{3});
        QCOMPARE(transfers[0].kind, TransferKind::Set);
        QCOMPARE(Head(transfers[0], 2), (Bytes{0x00, 0x40}));
        QCOMPARE(transfers[1].kind, TransferKind::Set);
        QCOMPARE(Head(transfers[1], 2), (Bytes{0x00, 0x82}));
        QCOMPARE(transfers[2].kind, TransferKind::Get);
        QCOMPARE(f.Text(IDC_ID_TEXT), QString("7"));
        QCOMPARE(f.Text(IDC_VERSION_TEXT), QString("Version"));
        QCOMPARE(f.Text(IDC_UNINIT_STATUS), QString("-----"));
    }

    void initializeWithoutDevice()
    {
        DialogFixture f;
        f.Click(IDC_MODE_D2A2);
        f.Click(IDC_INITIALIZE);
        // Without a device Initialize fails, sends nothing and leaves the radios as the user set
        // them.
        QCOMPARE(f.Text(IDC_INIT_STATUS), QString("failed"));
        QCOMPARE(TransferCount(), std::size_t{0});
        QVERIFY(f.Checked(IDC_MODE_D2A2));
        QVERIFY(!f.Checked(IDC_MODE_D4A0));
    }

    void initializeAfterTheDeviceWentAway()
    {
        DialogFixture f;
        SimulatedDevice& device = AttachDevice(7);
        f.Click(IDC_INITIALIZE);
        device.Unplug();
        // Initialize after an unplug fails and leaves the device closed. Read ID then sends
        // nothing, and the ID text keeps the 7 read earlier.
        f.Click(IDC_INITIALIZE);
        QCOMPARE(f.Text(IDC_INIT_STATUS), QString("failed"));
        QVERIFY(!f.dialog->Device().IsInitialized());
        const std::size_t before = TransferCount();
        f.Click(IDC_READ_ID);
        QCOMPARE(TransferCount(), before);
        QCOMPARE(f.Text(IDC_ID_TEXT), QString("7"));
    }

    void uninitializeAlwaysSucceeds()
    {
        DialogFixture f;
        // Uninitialize reports success even when nothing is open.
        f.Click(IDC_UNINITIALIZE);
        QCOMPARE(f.Text(IDC_UNINIT_STATUS), QString("succeeded"));
        AttachDevice();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_UNINITIALIZE);
        QCOMPARE(f.Text(IDC_UNINIT_STATUS), QString("succeeded"));
        // Uninitialize leaves the Initialize status as it was and closes the only open handle.
        QCOMPARE(f.Text(IDC_INIT_STATUS), QString("succeeded"));
        QVERIFY(!f.dialog->Device().IsInitialized());
        QCOMPARE(SimulatedBus::Instance().OpenHandleCount(), std::size_t{0});
    }

    void readVersionShowsAnUnsignedByte()
    {
        DialogFixture f;
        AttachDevice(7, 200);
        f.Click(IDC_INITIALIZE);
        const std::size_t before = TransferCount();
        f.Click(IDC_READ_VERSION);
        // Version 200 shows as 200, read as an unsigned byte.
        QCOMPARE(f.Text(IDC_VERSION_TEXT), QString("200"));
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 2);
        // Read Version sends a set starting 0x00 0x81 followed by a get.
        QCOMPARE(Head(transfers[before], 2), (Bytes{0x00, 0x81}));
        QCOMPARE(transfers[before + 1].kind, TransferKind::Get);
    }

    // A value request with either transfer failing shows nothing: after a
    // failed set the get brings a state reply (lines 0x09 here), whose byte 2
    // is no version or ID.
    void failedTransferLeavesValueTextsAlone_data()
    {
        QTest::addColumn<bool>("failSet");
        QTest::newRow("get fails") << false;
        QTest::newRow("set fails") << true;
    }
    void failedTransferLeavesValueTextsAlone()
    {
        QFETCH(bool, failSet);
        DialogFixture f;
        SimulatedDevice& device = AttachDevice(7, 9);
        device.Firmware().SetExternalLevels(0x09);
        f.Click(IDC_INITIALIZE);
        (failSet ? device.Fault().set : device.Fault().get) = true;
        f.Click(IDC_READ_VERSION);
        f.Click(IDC_READ_ID);
        QCOMPARE(f.Text(IDC_VERSION_TEXT), QString("Version"));
        // Both texts keep their earlier values: the start text for the version and the 7 that
        // Initialize read for the ID.
        QCOMPARE(f.Text(IDC_ID_TEXT), QString("7"));
    }

    void guardsSendNothingWithoutADevice_data()
    {
        QTest::addColumn<int>("button");
        // Rows are named by the button's numeric control ID.
        for (int button : {IDC_READ_VERSION, IDC_READ_ID, IDC_WRITE_ID, IDC_SET_READ_MODE, IDC_SET_DIRECTION,
                           IDC_WRITE_DATA, IDC_READ_DATA, IDC_BENCH_WRITE, IDC_BENCH_READ})
            QTest::newRow(qPrintable(QString::number(button))) << button;
    }
    void guardsSendNothingWithoutADevice()
    {
        QFETCH(int, button);
        DialogFixture f;
        AttachDevice();  // attached but not opened: nothing may open it
        f.Click(IDC_MODE_D1A3);
        f.Click(IDC_DIR_PB5);
        f.Click(IDC_OUT_PB0);
        f.SetIdField("42");
        // The snapshot covers the controls' state, so comparing it after the click shows the
        // button changed nothing visible.
        const QStringList before = f.Snapshot();
        ModalResponder responder;
        f.Click(button);
        QCOMPARE(TransferCount(), std::size_t{0});
        QCOMPARE(f.Snapshot(), before);
        QVERIFY(responder.seen.empty());
        QVERIFY(!f.dialog->Device().IsInitialized());
        // Write ID without a device still stores the field's value in IdValue.
        if (button == IDC_WRITE_ID) QCOMPARE(f.dialog->IdValue(), 42);
    }

    void writeIdSendsTheField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("sent");
        QTest::newRow("42") << "42" << 42;
        QTest::newRow("255") << "255" << 255;
        QTest::newRow("0") << "0" << 0;
        // Trailing letters are ignored, so "12ab" sends 12.
        QTest::newRow("12 and letters") << "12ab" << 12;
    }
    void writeIdSendsTheField()
    {
        QFETCH(QString, field);
        QFETCH(int, sent);
        DialogFixture f;
        AttachDevice(7);
        f.Click(IDC_INITIALIZE);
        f.SetIdField(field);
        const std::size_t before = TransferCount();
        f.Click(IDC_WRITE_ID);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1);
        // Write ID sends one set, 0x00 0x01 followed by the ID byte.
        QCOMPARE(Head(transfers[before], 3), (Bytes{0x00, 0x01, static_cast<std::uint8_t>(sent)}));
        // Writing does not refresh the ID text. Only the Read ID that follows shows the new value.
        QCOMPARE(f.Text(IDC_ID_TEXT), QString("7"));
        f.Click(IDC_READ_ID);
        QCOMPARE(f.Text(IDC_ID_TEXT), QString::number(sent));
    }

    void writeIdRefusesABadField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("warning");
        QTest::newRow("300") << "300" << "Enter an integer between 0 and 255.";
        QTest::newRow("-1") << "-1" << "Enter an integer between 0 and 255.";
        // 2^32 + 42 is refused, not wrapped around to 42.
        QTest::newRow("2^32 + 42") << "4294967338" << "Enter an integer between 0 and 255.";
        QTest::newRow("letters") << "abc" << "Enter an integer.";
    }
    void writeIdRefusesABadField()
    {
        QFETCH(QString, field);
        QFETCH(QString, warning);
        // The same warning appears whether or not the device is open, so the field is checked
        // before the device. Nothing is sent either way, and the field's text is left selected.
        for (bool open : {true, false}) {
            DialogFixture f;
            AttachDevice(7);
            if (open) f.Click(IDC_INITIALIZE);
            f.SetIdField(field);
            const std::size_t before = TransferCount();
            ModalResponder responder;
            f.Click(IDC_WRITE_ID);
            QCOMPARE(responder.seen.size(), std::size_t{1});
            QCOMPARE(responder.seen[0].text, warning);
            QCOMPARE(TransferCount(), before);
            QCOMPARE(qobject_cast<QLineEdit*>(f.Item(IDC_ID_EDIT))->selectedText(), field);
        }
    }

    // --- Read mode and port panel ----------------------------------------------------

    void readModeTable_data()
    {
        QTest::addColumn<int>("radio");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("pb5");
        QTest::addColumn<bool>("pb4");
        QTest::addColumn<bool>("pb3");
        // One row per entry of READ_MODE_CASES: the radio, the command byte it should send and
        // which of PB5, PB4 and PB3 stay shown.
        for (const ReadModeCase& c : READ_MODE_CASES)
            QTest::newRow(c.name) << c.radio << int(c.command) << c.pb5Shown << c.pb4Shown << c.pb3Shown;
    }
    void readModeTable()
    {
        QFETCH(int, radio);
        QFETCH(int, command);
        QFETCH(bool, pb5);
        QFETCH(bool, pb4);
        QFETCH(bool, pb3);
        DialogFixture f;
        AttachDevice();
        f.Click(IDC_INITIALIZE);
        f.Click(radio);
        const std::size_t before = TransferCount();
        f.Click(IDC_SET_READ_MODE);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1);
        QCOMPARE(Head(transfers[before], 2), (Bytes{0x00, static_cast<std::uint8_t>(command)}));
        QCOMPARE(f.Shown(IDC_IN_PB5), pb5);
        QCOMPARE(f.Shown(IDC_IN_PB4), pb4);
        QCOMPARE(f.Shown(IDC_IN_PB3), pb3);
        QVERIFY(f.Shown(IDC_IN_PB0));
        // The simulated firmware has taken the sent command as its mode.
        QCOMPARE(SimulatedBus::Instance().Device(0).Firmware().Mode(), std::uint8_t(command));
        // Back to four digital lines shows all three again.
        f.Click(IDC_MODE_D4A0);
        f.Click(IDC_SET_READ_MODE);
        QVERIFY(f.Shown(IDC_IN_PB5) && f.Shown(IDC_IN_PB4) && f.Shown(IDC_IN_PB3));
    }

    void setReadModeWithNoRadioChecked()
    {
        DialogFixture f;
        AttachDevice();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_MODE_D1A3);
        auto* radio = qobject_cast<QRadioButton*>(f.Item(IDC_MODE_D1A3));
        // An exclusive group does not let its checked radio be unchecked, so exclusivity is
        // switched off just long enough to leave no radio checked.
        radio->group()->setExclusive(false);
        radio->setChecked(false);
        radio->group()->setExclusive(true);
        const std::size_t before = TransferCount();
        const QStringList state = f.Snapshot();
        // With no radio checked, Set Read Mode sends nothing and changes no control.
        f.Click(IDC_SET_READ_MODE);
        QCOMPARE(TransferCount(), before);
        QCOMPARE(f.Snapshot(), state);
    }

    void setDirectionAndWriteDataSendTheRowByte()
    {
        DialogFixture f;
        AttachDevice();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_DIR_PB5);
        f.Click(IDC_DIR_PB0);
        std::size_t before = TransferCount();
        f.Click(IDC_SET_DIRECTION);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1);
        // Directions for PB5 and PB0 make the byte 0x09, sent after the 0x02 command byte.
        QCOMPARE(Head(transfers[before], 3), (Bytes{0x00, 0x02, 0x09}));

        before = TransferCount();
        f.Click(IDC_WRITE_DATA);
        // With no output box checked the level byte is 0x00. With all four checked it is 0x0F. The
        // transfers reference reads the live log, so it can be indexed after later clicks.
        QCOMPARE(Head(transfers[before], 4), (Bytes{0x00, 0x00, 0x00, 0x0F}));
        for (int out : {IDC_OUT_PB5, IDC_OUT_PB4, IDC_OUT_PB3, IDC_OUT_PB0}) f.Click(out);
        before = TransferCount();
        f.Click(IDC_WRITE_DATA);
        QCOMPARE(transfers.size(), before + 1);
        QCOMPARE(Head(transfers[before], 4), (Bytes{0x00, 0x00, 0x0F, 0x0F}));
    }

    void readDataDecodesTheReply_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("levels");
        // The line bits of the reply: the device reads lines in analog use as 0.
        QTest::addColumn<int>("bits");
        QTest::addColumn<QStringList>("texts");
        // In mode 0x43 only PB0 comes through, so levels 0x09 become bits 0x01. In 0x41 PB5 reads
        // 0, so 0x0F becomes 0x07. Modes 0x43, 0x42 and 0x41 show three, two and one ADC values,
        // with "---" for the rest, and 0x40 shows "---" for all three. 0x00 and 0x44 leave the
        // analog texts at their start values, while the line bits are still applied.
        QTest::newRow("0x43") << 0x43 << 0x09 << 0x01 << QStringList{"256", "1023", "65535"};
        QTest::newRow("0x42") << 0x42 << 0x00 << 0x00 << QStringList{"256", "1023", "---"};
        QTest::newRow("0x41") << 0x41 << 0x0F << 0x07 << QStringList{"256", "---", "---"};
        QTest::newRow("0x40") << 0x40 << 0x06 << 0x06 << QStringList{"---", "---", "---"};
        QTest::newRow("0x00 keeps texts") << 0x00 << 0x09 << 0x09 << QStringList{"ADC0", "ADC2", "ADC3"};
        QTest::newRow("0x44 keeps texts") << 0x44 << 0x0F << 0x0F << QStringList{"ADC0", "ADC2", "ADC3"};
    }
    void readDataDecodesTheReply()
    {
        QFETCH(int, mode);
        QFETCH(int, levels);
        QFETCH(int, bits);
        QFETCH(QStringList, texts);
        DialogFixture f;
        SimulatedDevice& device = AttachDevice();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_MODE_D1A3);
        f.Click(IDC_SET_READ_MODE);  // hides three input boxes: they are set all the same
        device.Firmware().SetMode(static_cast<std::uint8_t>(mode));
        device.Firmware().SetAnalog(0, 256);
        device.Firmware().SetAnalog(1, 1023);
        device.Firmware().SetAnalog(2, 65535);
        device.Firmware().SetDirections(0x00);
        device.Firmware().SetExternalLevels(static_cast<std::uint8_t>(levels));
        const std::size_t before = TransferCount();
        f.Click(IDC_READ_DATA);
        const auto& transfers = SimulatedBus::Instance().Transfers();
        QCOMPARE(transfers.size(), before + 1);
        QCOMPARE(transfers[before].kind, TransferKind::Get);
        QCOMPARE((QStringList{f.Text(IDC_ADC0_TEXT), f.Text(IDC_ADC2_TEXT), f.Text(IDC_ADC3_TEXT)}), texts);
        // Reply bits map PB5 to 0x08, PB4 to 0x04, PB3 to 0x02 and PB0 to 0x01.
        QCOMPARE(f.Checked(IDC_IN_PB5), (bits & 0x08) != 0);
        QCOMPARE(f.Checked(IDC_IN_PB4), (bits & 0x04) != 0);
        QCOMPARE(f.Checked(IDC_IN_PB3), (bits & 0x02) != 0);
        QCOMPARE(f.Checked(IDC_IN_PB0), (bits & 0x01) != 0);
    }

    void readDataWithAFailedGetChangesNothing()
    {
        DialogFixture f;
        SimulatedDevice& device = AttachDevice();
        f.Click(IDC_INITIALIZE);
        device.Firmware().SetExternalLevels(0x0F);
        f.Click(IDC_READ_DATA);
        QVERIFY(f.Checked(IDC_IN_PB5) && f.Checked(IDC_IN_PB0));
        const QStringList state = f.Snapshot();
        device.Fault().get = true;
        device.Firmware().SetExternalLevels(0x00);
        f.Click(IDC_READ_DATA);
        // After a failed get the levels change to 0x00, yet no box or text moves.
        QCOMPARE(f.Snapshot(), state);
    }

    // --- Polling -------------------------------------------------------------------

    void pollingReadsEveryFiftyMilliseconds()
    {
        DialogFixture f;
        SimulatedDevice& device = AttachDevice();
        // Polling starts even with no device open, with one 50 ms timer registered.
        f.Click(IDC_AUTO_POLLING);
        QVERIFY(f.dialog->IsPolling());
        QVERIFY(f.dialog->PollingTimerId() != 0);
        QCOMPARE(PollingIntervals(*f.dialog), QList<int>{50});
        // No device open: the ticks do nothing.
        QTest::qWait(200);
        QCOMPARE(TransferCount(), std::size_t{0});
        f.Click(IDC_INITIALIZE);
        device.Firmware().SetExternalLevels(0x09);
        std::size_t start = TransferCount();
        // Waits up to 2 s for three gets after Initialize, after which the input boxes show levels
        // 0x09.
        QTRY_VERIFY_WITH_TIMEOUT(CountOf(TransferKind::Get, start) >= 3, 2000);
        QVERIFY(f.Checked(IDC_IN_PB5) && f.Checked(IDC_IN_PB0));
        // Closed again: ticks change nothing until Initialize opens it.
        f.Click(IDC_UNINITIALIZE);
        start = TransferCount();
        QTest::qWait(200);
        QCOMPARE(TransferCount(), start);
        // A second click stops polling and unregisters its timer. A later Initialize does not
        // restart it.
        f.Click(IDC_AUTO_POLLING);
        QVERIFY(!f.dialog->IsPolling());
        QVERIFY(PollingIntervals(*f.dialog).isEmpty());
        f.Click(IDC_INITIALIZE);
        start = TransferCount();
        QTest::qWait(200);
        QCOMPARE(TransferCount(), start);
    }

    void pollingGoesOnBehindAModalBox()
    {
        DialogFixture f;
        AttachDevice();
        f.Click(IDC_INITIALIZE);
        f.Click(IDC_AUTO_POLLING);
        // About stays open for 500 ms, and polling must keep reading behind it, at least 4
        // transfers. Below, the ID warning stays open for 300 ms and must see at least 2.
        ModalResponder responder(500);
        QTest::keyClick(f.dialog.get(), Qt::Key_F1);
        QCOMPARE(responder.seen.size(), std::size_t{1});
        const SeenBox& box = responder.seen[0];
        QVERIFY2(box.transfersAtClose - box.transfersAtOpen >= 4,
                 qPrintable(QString("%1 reads in 500 ms").arg(box.transfersAtClose - box.transfersAtOpen)));
        // The same behind the warning box of the ID field.
        f.SetIdField("x");
        ModalResponder warning(300);
        f.Click(IDC_WRITE_ID);
        QCOMPARE(warning.seen.size(), std::size_t{1});
        QVERIFY(warning.seen[0].transfersAtClose - warning.seen[0].transfersAtOpen >= 2);
    }

    void endingTheDialogStopsPollingAndClosesTheDevice()
    {
        // The fixture lives on the heap so the dialog itself can be destroyed partway through the
        // test with reset.
        auto f = std::make_unique<DialogFixture>();
        AttachDevice();
        f->Click(IDC_INITIALIZE);
        f->Click(IDC_AUTO_POLLING);
        QCOMPARE(SimulatedBus::Instance().OpenHandleCount(), std::size_t{1});
        QTest::keyClick(f->dialog.get(), Qt::Key_Escape);
        // Escape stops polling and unregisters its timer, and no transfer follows in the next 150
        // ms. The open handle is only checked after the dialog is destroyed.
        QVERIFY(!f->dialog->IsPolling());
        QVERIFY(PollingIntervals(*f->dialog).isEmpty());
        const std::size_t atEnd = TransferCount();
        QTest::qWait(150);
        QCOMPARE(TransferCount(), atEnd);
        f->dialog.reset();
        QCOMPARE(SimulatedBus::Instance().OpenHandleCount(), std::size_t{0});
        // Destroying the dialog closes its handle and never uses one that is no longer valid.
        QCOMPARE(SimulatedBus::Instance().InvalidHandleUses(), std::size_t{0});
    }
};

// QTEST_MAIN supplies main for the slots above, and the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(ConsoleDialogTest)
#include "tst_console_dialog.moc"
