// The console's templates, their conversion to pixels, the look of both
// dialogs, the icon files and the rules that need no device.
#include "ConsoleFixture.h"

#include "AboutDlg.h"
#include "Throughput.h"
#include "DialogTemplate.h"
#include "HvspFrames.h"
#include "TestMorvikPinvaleApp.h"

#include <QFile>
#include <QFontDatabase>
#include <QRawFont>
#include <QSettings>

#include <set>

using namespace console_test;
using namespace pinvale::console;

class ConsoleLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Each line of the text is tab-separated. A line starting with "@dialog" holds the number,
    // name, title, width, height, font family and point size. Every later line is a control:
    // number, name, kind, caption, x, y, width, height and styles. Lines starting with "#" and
    // blank lines are skipped, and controls keep the order they were written in.
    void parserReadsEveryFieldInOrder()
    {
        // The control rows cover four cases: a name of "-" gives an empty name, "|" joins several
        // styles, an empty caption field is two adjacent tabs, and a style field of "0" gives an
        // empty style list.
        const QString text = QString::fromUtf8(
            "# a comment, then a blank line\n"
            "\n"
            "@dialog\t7\tIDD_SMALL\tSmall \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\t120\t40\tSome Font\t9\n"
            "21\tIDC_GO\tPUSHBUTTON\t&Go\t1\t2\t30\t14\tWS_TABSTOP\n"
            "-1\t-\tLTEXT\t(a note)\t3\t20\t50\t8\tSS_NOPREFIX|WS_GROUP\n"
            "22\tIDC_FIELD\tEDITTEXT\t\t60\t2\t31\t14\t0\n"
            "1\tIDOK\tDEFPUSHBUTTON\tExit\t60\t20\t50\t14\tWS_TABSTOP\n");
        QString error;
        const std::optional<DialogTemplate> parsed = ParseDialogTemplate(text, &error);
        QVERIFY2(parsed.has_value(), qPrintable(error));
        const DialogTemplate& dialog = *parsed;
        QCOMPARE(dialog.number, 7);
        QCOMPARE(dialog.name, QString("IDD_SMALL"));
        QCOMPARE(dialog.title, QString::fromUtf8("Small \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"));
        QCOMPARE(dialog.size, QSize(120, 40));
        QCOMPARE(dialog.fontFamily, QString("Some Font"));
        QCOMPARE(dialog.fontPointSize, 9);
        QCOMPARE(dialog.controls.size(), std::size_t{4});

        const ControlTemplate& go = dialog.controls[0];
        QCOMPARE(go.number, 21);
        QCOMPARE(go.name, QString("IDC_GO"));
        QCOMPARE(go.kind, ControlKind::PushButton);
        QCOMPARE(go.caption, QString("&Go"));
        // The four numbers become x, y, width and height in that order, so (1, 2, 30, 14) is a 30
        // by 14 box at 1, 2.
        QCOMPARE(go.rect, QRect(1, 2, 30, 14));
        QCOMPARE(go.styles, QStringList{"WS_TABSTOP"});
        const ControlTemplate& note = dialog.controls[1];
        QCOMPARE(note.number, -1);
        QVERIFY(note.name.isEmpty());
        QCOMPARE(note.kind, ControlKind::Text);
        QCOMPARE(note.styles, (QStringList{"SS_NOPREFIX", "WS_GROUP"}));
        QVERIFY(note.HasStyle("WS_GROUP") && !note.HasStyle("WS_TABSTOP"));
        const ControlTemplate& field = dialog.controls[2];
        QCOMPARE(field.kind, ControlKind::Edit);
        QVERIFY(field.caption.isEmpty());
        QVERIFY(field.styles.isEmpty());
        QCOMPARE(dialog.controls[3].kind, ControlKind::DefPushButton);
        QCOMPARE(dialog.controls[3].number, IDOK);
    }

    // Controls are reached by number: a number used twice would hide a control.
    void shippedTemplatesNumberEachControlOnce()
    {
        // Both shipped templates are read from the resource file, so the test checks the files
        // that are actually built in.
        for (const char* path : {":/templates/main_dialog.tsv", ":/templates/about_dialog.tsv"}) {
            const DialogTemplate dialog = LoadDialogTemplate(QString::fromLatin1(path));
            QVERIFY(!dialog.controls.empty());
            std::set<int> numbers;
            for (const ControlTemplate& control : dialog.controls) {
                // Negative numbers mark controls that are never looked up, so they may repeat;
                // insert() returns false for a number it has already seen, and the failure message
                // names that control.
                if (control.number >= 0) QVERIFY2(numbers.insert(control.number).second, qPrintable(control.name));
            }
        }
    }

    // The rows are a file with no "@dialog" header, a kind the parser does not know (BUTTON), a
    // control line with eight fields instead of nine, and an x coordinate of "x".
    void malformedTemplatesAreRejected_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no header") << "1\tIDOK\tDEFPUSHBUTTON\tExit\t6\t253\t50\t14\tWS_TABSTOP\n";
        QTest::newRow("unknown kind") << "@dialog\t1\tD\tT\t10\t10\tF\t8\n1\tX\tBUTTON\tE\t1\t2\t3\t4\t0\n";
        QTest::newRow("missing field") << "@dialog\t1\tD\tT\t10\t10\tF\t8\n1\tX\tLTEXT\tE\t1\t2\t3\t0\n";
        QTest::newRow("bad number") << "@dialog\t1\tD\tT\t10\t10\tF\t8\n1\tX\tLTEXT\tE\tx\t2\t3\t4\t0\n";
    }
    void malformedTemplatesAreRejected()
    {
        QFETCH(QString, text);
        QString error;
        // The parser must report failure with an empty optional and also fill in a message, so a
        // caller can show why the file was refused.
        QVERIFY(!ParseDialogTemplate(text, &error));
        QVERIFY(!error.isEmpty());
    }

    // The result is number times numerator over denominator, rounded half away from zero. For
    // example, 14 * 13 / 8 = 22.75 rounds to 23, and -5 / 2 = -2.5 rounds to -3.
    void mulDivRoundsHalfAwayFromZero_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("numerator");
        QTest::addColumn<int>("denominator");
        QTest::addColumn<int>("expected");
        QTest::newRow("50 dlu at 6") << 50 << 6 << 4 << 75;
        QTest::newRow("14 dlu at 13") << 14 << 13 << 8 << 23;  // 22.75
        QTest::newRow("half up") << 5 << 1 << 2 << 3;
        QTest::newRow("half away below 0") << -5 << 1 << 2 << -3;
        QTest::newRow("below half") << 7 << 1 << 4 << 2;   // 1.75
        // The last two rows use the main dialog's 299 by 274 size: 2093 / 4 = 523.25 gives 523,
        // and 3562 / 8 = 445.25 gives 445.
        QTest::newRow("299 dlu at 7") << 299 << 7 << 4 << 523;
        QTest::newRow("274 dlu at 13") << 274 << 13 << 8 << 445;
    }
    void mulDivRoundsHalfAwayFromZero()
    {
        QFETCH(int, number);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        QFETCH(int, expected);
        QCOMPARE(MulDiv(number, numerator, denominator), expected);
    }

    void mainDialogIsFixedAndPlacedFromTheTemplate()
    {
        DialogFixture f;
        CTestMorvikPinvaleDlg& dialog = *f.dialog;
        const DialogBaseUnits units = BaseUnitsOf(dialog.font());
        // Zero base units would turn every size to zero and let the size checks pass by accident,
        // so they must be positive first.
        QVERIFY(units.x > 0 && units.y > 0);
        const QSize expected = DialogUnitsToPixels(QSize(299, 274), units);
        QCOMPARE(dialog.size(), expected);
        // Equal minimum, maximum and actual sizes mean the user cannot resize the window, and the
        // size-grip check below confirms the same thing.
        QCOMPARE(dialog.minimumSize(), expected);
        QCOMPARE(dialog.maximumSize(), expected);
        QCOMPARE(dialog.windowTitle(), QString("TestMorvikPinvale"));
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!dialog.isSizeGripEnabled());

        const DialogTemplate main = LoadDialogTemplate(":/templates/main_dialog.tsv");
        for (const ControlTemplate& control : main.controls) {
            // Unnumbered controls cannot be reached through GetDlgItem, so only numbered ones are
            // checked against the template's geometry and WS_DISABLED style.
            if (control.number < 0) continue;
            QWidget* widget = dialog.GetDlgItem(control.number);
            QVERIFY2(widget != nullptr, qPrintable(control.name));
            QCOMPARE(widget->geometry(), DialogUnitsToPixels(control.rect, units));
            QCOMPARE(widget->isEnabled(), !control.HasStyle("WS_DISABLED"));
        }
        for (int input : {IDC_IN_PB5, IDC_IN_PB4, IDC_IN_PB3, IDC_IN_PB0}) QVERIFY(!f.Item(input)->isEnabled());
        // Exit is the default button whenever the focus is not on a push button.
        f.Item(IDC_ID_EDIT)->setFocus();
        QVERIFY(qobject_cast<QPushButton*>(f.Item(IDOK))->isDefault());
    }

    void aboutBoxFollowsItsTemplate()
    {
        CAboutDlg about;
        const DialogBaseUnits units = BaseUnitsOf(about.font());
        QCOMPARE(about.size(), DialogUnitsToPixels(QSize(170, 62), units));
        QCOMPARE(about.maximumSize(), about.minimumSize());
        QCOMPARE(about.windowTitle(), QString("About TestMorvikPinvale"));
        QStringList texts;
        bool hasIcon = false;
        // A label that shows a pixmap counts as the icon; every other label adds its text, and
        // exactly two such texts are expected.
        for (QLabel* label : about.findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) hasIcon = true;
            else texts << label->text();
        }
        QVERIFY(hasIcon);
        QVERIFY(texts.contains("TestMorvikPinvale, Version 1.0"));
        QCOMPARE(texts.size(), 2);
        auto* ok = about.findChild<QPushButton*>();
        QVERIFY(ok && ok->isDefault());
        QCOMPARE(ok->text(), QString("OK"));
        about.show();
        // Clicking OK must both hide the box and set its result to Accepted.
        ok->click();
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void tabOrderIsTemplateOrder()
    {
        DialogFixture f;
        const DialogTemplate main = LoadDialogTemplate(":/templates/main_dialog.tsv");
        std::vector<int> expected;
        for (const ControlTemplate& control : main.controls) {
            // A control is expected in the tab chain only if it has WS_TABSTOP and is not
            // disabled, since disabled widgets are skipped when walking the chain.
            if (control.HasStyle("WS_TABSTOP") && !control.HasStyle("WS_DISABLED")) expected.push_back(control.number);
        }
        // Walk the tab chain from the first control and note numbered stops.
        std::vector<int> walked;
        // The walk starts at IDC_INITIALIZE, so this test assumes it is the first tab stop in the
        // template.
        QWidget* at = f.Item(IDC_INITIALIZE);
        for (std::size_t step = 0; step < expected.size(); ++step) {
            for (const auto& entry : main.controls) {
                // A stop that matches no template control records nothing, which leaves walked
                // shorter than expected and makes the comparison fail.
                if (entry.number >= 0 && f.Item(entry.number) == at) walked.push_back(entry.number);
            }
            do {
                at = at->nextInFocusChain();
            } while (!(at->focusPolicy() & Qt::TabFocus) || !at->isEnabled() || at->parentWidget() != f.dialog.get());
        }
        QCOMPARE(walked, expected);
        // Radio buttons carry no tab stop.
        QCOMPARE(f.Item(IDC_MODE_D4A0)->focusPolicy(), Qt::ClickFocus);
    }

    void radioButtonsActAsOneSet()
    {
        DialogFixture f;
        // Clicking one mode button and then another must leave only the second one checked.
        f.Click(IDC_MODE_D3A1);
        QVERIFY(f.Checked(IDC_MODE_D3A1));
        f.Click(IDC_MODE_D1A3);
        QVERIFY(f.Checked(IDC_MODE_D1A3));
        QVERIFY(!f.Checked(IDC_MODE_D3A1));
        QVERIFY(!f.Checked(IDC_MODE_D4A0) && !f.Checked(IDC_MODE_D2A2));
        // Check boxes stay independent of them.
        f.Click(IDC_DIR_PB5);
        QVERIFY(f.Checked(IDC_DIR_PB5) && f.Checked(IDC_MODE_D1A3));
    }

    void everyCaptionFitsItsControl()
    {
        DialogFixture f;
        CAboutDlg about(f.dialog.get());
        for (QDialog* dialog : {static_cast<QDialog*>(f.dialog.get()), static_cast<QDialog*>(&about)}) {
            for (QWidget* child : dialog->findChildren<QWidget*>()) {
                const bool captioned = qobject_cast<QAbstractButton*>(child) != nullptr
                                       || (qobject_cast<QLabel*>(child) && !qobject_cast<QLabel*>(child)->text().isEmpty());
                // Only direct children that are buttons or non-empty labels are checked, and each
                // one's preferred width must fit inside its actual width.
                if (!captioned || child->parentWidget() != dialog) continue;
                QVERIFY2(child->sizeHint().width() <= child->width(),
                         qPrintable(QString("%1: needs %2 px, has %3").arg(child->objectName(), QString::number(child->sizeHint().width()), QString::number(child->width()))));
            }
        }
        // The longest result lines fit their texts too.
        auto* result = qobject_cast<QLabel*>(f.Item(IDC_BENCH_WRITE_RESULT));
        using namespace pinvale::throughput;
        // These two measurements are extreme inputs to ResultLine, one with a very large third
        // field and one with zero, so both widest lines are measured against the result label.
        Measurement slowest{DEFAULT_TRANSFERS, 0, 4000000000 * NANOSECONDS_PER_MILLISECOND};
        Measurement fastest{DEFAULT_TRANSFERS, 0, 0};
        for (const Measurement& run : {slowest, fastest}) {
            const QString longest = QString::fromStdString(ResultLine(Direction::Write, run));
            QVERIFY2(result->fontMetrics().horizontalAdvance(longest) <= result->width(), qPrintable(longest));
        }
    }

    void japaneseTextOfThePromptHasAFont()
    {
        // The prompt is checked against one named Japanese font, so that font has to be installed
        // on the machine running the test.
        QVERIFY(QFontDatabase::families(QFontDatabase::Japanese).contains("IPAGothic"));
        const QRawFont font = QRawFont::fromFont(QFont("IPAGothic", 9));
        QVERIFY(font.isValid());
        for (const QChar c : QString::fromUtf8(pinvale::hvsp::WiringPrompt(pinvale::hvsp::CONFIRM_WITH_OK))) {
            // Newlines are line breaks, not glyphs, so the font is not asked to draw them.
            if (c == u'\n') continue;
            QVERIFY2(font.supportsCharacter(c), qPrintable(QString("U+%1").arg(c.unicode(), 4, 16, QChar('0'))));
        }
    }

    void iconFilesHoldEveryImage()
    {
        QIcon icon = f_icon();
        // The window icon must offer all five square sizes.
        for (int size : {16, 24, 32, 48, 256}) QVERIFY(icon.availableSizes().contains(QSize(size, size)));

        QFile ico(QStringLiteral(CONSOLE_RESOURCES_DIR "/TestMorvikPinvale.ico"));
        QVERIFY(ico.open(QIODevice::ReadOnly));
        const QByteArray bytes = ico.readAll();
        // An ICO file starts with a 6-byte header followed by one 16-byte directory entry per
        // image, so 13 images need more than 214 bytes.
        QVERIFY(bytes.size() > 6 + 13 * 16);
        // u16 reads a little-endian 16-bit value at the given byte offset.
        const auto u16 = [&](int at) { return static_cast<int>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8); };
        QCOMPARE(u16(2), 1);   // icon
        QCOMPARE(u16(4), 13);  // images
        const int sizes[13] = {48, 32, 24, 16, 48, 32, 24, 16, 256, 48, 32, 24, 16};
        const int depths[13] = {4, 4, 4, 4, 8, 8, 8, 8, 32, 32, 32, 32, 32};
        for (int i = 0; i < 13; ++i) {
            const int entry = 6 + 16 * i;
            // A width byte of 0 in an ICO entry means 256 pixels.
            const int width = static_cast<std::uint8_t>(bytes[entry]) == 0 ? 256 : static_cast<std::uint8_t>(bytes[entry]);
            QCOMPARE(width, sizes[i]);
            QCOMPARE(u16(entry + 6), depths[i]);
            // The image's data offset is a 32-bit little-endian value built from the two 16-bit
            // halves at entry bytes 12 and 14.
            const int offset = static_cast<int>(u16(entry + 12) | u16(entry + 14) << 16);
            const bool png = bytes.mid(offset, 4) == QByteArray("\x89PNG", 4);
            // Only the 256-pixel image may be stored as PNG, recognised by its signature; every
            // smaller image must be stored in another format.
            QCOMPARE(png, sizes[i] == 256);
        }
    }

    void settingsLocationIsNamedAndUntouched()
    {
        // The organization and application names must be set before QSettings() below, so that it
        // opens the same location the application uses.
        CTestMorvikPinvaleApp::NameSettingsLocation();
        QCOMPARE(QCoreApplication::organizationName(), QString("Local AppWizard-Generated Applications"));
        QCOMPARE(QCoreApplication::applicationName(), QString("TestMorvikPinvale"));
        {
            DialogFixture f;
            // Running the dialog and clicking IDC_UNINITIALIZE must leave no keys behind once the
            // fixture has gone out of scope.
            f.Click(IDC_UNINITIALIZE);
        }
        QVERIFY(QSettings().allKeys().isEmpty());
    }

private:
    static QIcon f_icon()
    {
        // A fixture is built only to read the dialog's icon; the QIcon is returned by value, so it
        // is still usable after the fixture is destroyed.
        DialogFixture f;
        return f.dialog->windowIcon();
    }
};

QTEST_MAIN(ConsoleLayoutTest)
#include "tst_console_layout.moc"
