/*
 * Hosts the main dialog: the constructor builds the controls from the template, keeps them by
 * number and routes each button's click to DialogCore::OnCommand. The core drives the dialog back
 * through the DialogView methods, which reach controls through Control and stop the program on a
 * missing or wrong-kind control. F1, the signals shortcut and the context menu feed OnSysCommand,
 * the polling timer feeds OnTimer, and the signals window is created on first use.
 */
#include "TestMorvikPinvaleDlg.h"

#include "AboutDlg.h"
#include "AppIcon.h"
#include "DialogBuilder.h"
#include "Resource.h"
#include "SignalsWnd.h"
#include "WindowRules.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QTimerEvent>

using namespace pinvale;
using namespace pinvale::console;

namespace {

constexpr int MINIMISED_ICON_PIXELS = 32;
// The signals window's entry in the context menu and its keyboard shortcut.

QString FromUtf8(const std::string& text)
{
    // Passing the length keeps any embedded NUL characters.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

CTestMorvikPinvaleDlg::CTestMorvikPinvaleDlg() : QDialog(nullptr), m_icon(LoadAppIcon())
{
    const BuiltDialog built =
        BuildDialog(*this, LoadDialogTemplate(QStringLiteral(":/templates/main_dialog.tsv")), m_icon);
    // The map must be filled before RouteCommands and the core's OnInitDialog, which reach
    // controls through it.
    m_controls = built.byNumber;
    RouteCommands();
    AddShortcuts();
    setWindowIcon(m_icon);
    // Last, so the core finds every control connected and the icon set.
    m_core.OnInitDialog();
}

CTestMorvikPinvaleDlg::~CTestMorvikPinvaleDlg() = default;

void CTestMorvikPinvaleDlg::RouteCommands()
{
    // Every handler's button must be in the template.
    for (const DialogCore::MessageMapEntry& entry : DialogCore::MessageMap()) Control<QAbstractButton>(entry.control);
    for (const auto& [number, widget] : m_controls) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const int control = number;
            // Radio buttons and check boxes are QAbstractButtons too, so their clicks also reach
            // the core with their number.
            connect(button, &QAbstractButton::clicked, this, [this, control] { m_core.OnCommand(control); });
        }
    }
}

void CTestMorvikPinvaleDlg::AddShortcuts()
{
    // Linux window managers own the window menu: the About entry sits in the
    // dialog's context menu and on F1 instead (Windows: see showEvent).
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    auto* signalsKey = new QShortcut(QKeySequence(QString::fromLatin1(SIGNALS_SHORTCUT)), this);
    connect(signalsKey, &QShortcut::activated, this, [this] { OnSysCommand(IDM_SIGNALS); });
}

void CTestMorvikPinvaleDlg::reject()
{
    // Does not close the dialog itself: Escape and the close button only send IDCANCEL to the
    // core.
    m_core.OnCommand(IDCANCEL);
}

void CTestMorvikPinvaleDlg::done(int result)
{
    // Every end through this override tells the core before the dialog closes.
    m_core.OnDialogEnded();
    QDialog::done(result);
}

QWidget* CTestMorvikPinvaleDlg::GetDlgItem(int number) const
{
    const auto found = m_controls.find(number);
    return found == m_controls.end() ? nullptr : found->second;
}

// --- System commands, context menu, painting --------------------------------

void CTestMorvikPinvaleDlg::OnSysCommand(std::uint32_t command)
{
    m_core.OnSysCommand(command);
}

void CTestMorvikPinvaleDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    connect(menu.addAction(tr("&Close")), &QAction::triggered, this, [this] { OnSysCommand(SYSTEM_COMMAND_CLOSE); });
    menu.addSeparator();
    QAction* signalsEntry = menu.addAction(QString::fromLatin1(SIGNALS_ENTRY_TEXT));
    // Shows the same key sequence as the QShortcut made in AddShortcuts.
    signalsEntry->setShortcut(QKeySequence(QString::fromLatin1(SIGNALS_SHORTCUT)));
    connect(signalsEntry, &QAction::triggered, this, [this] { OnSysCommand(IDM_SIGNALS); });
    menu.addSeparator();
    connect(menu.addAction(QString::fromLatin1(ABOUT_ENTRY_TEXT)), &QAction::triggered, this,
            [this] { OnSysCommand(IDM_ABOUTBOX); });
    // Blocks until an entry is chosen or the menu is dismissed.
    menu.exec(event->globalPos());
}

void CTestMorvikPinvaleDlg::paintEvent(QPaintEvent* event)
{
    if (!isMinimized()) {
        QDialog::paintEvent(event);
        return;
    }
    // Minimised, the dialog paints its window colour and the 32-pixel icon at the origin
    // MinimisedIconOrigin computes from its size.
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const IconOrigin origin = MinimisedIconOrigin(width(), height(), MINIMISED_ICON_PIXELS, MINIMISED_ICON_PIXELS);
    painter.drawPixmap(QPoint(origin.x, origin.y), m_icon.pixmap(MINIMISED_ICON_PIXELS, MINIMISED_ICON_PIXELS));
}

// --- Reaching controls --------------------------------------------------------

// The control numbers come from the templates, so a number the dialog does not
// have, or a control of another kind, is a fault of the program: it stops
// with a message instead of the command doing nothing.
template <typename Widget>
Widget& CTestMorvikPinvaleDlg::Control(int number) const
{
    auto* widget = qobject_cast<Widget*>(GetDlgItem(number));
    if (widget == nullptr) {
        qFatal("TestMorvikPinvale: the main dialog has no control %d of the kind its code expects", number);
    }
    return *widget;
}

std::string CTestMorvikPinvaleDlg::GetText(int control) const
{
    QWidget& widget = Control<QWidget>(control);
    if (auto* label = qobject_cast<QLabel*>(&widget)) return label->text().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) return edit->text().toStdString();
    // Anything that is neither a label nor an edit must be a button, else Control stops the
    // program.
    return Control<QAbstractButton>(control).text().toStdString();
}

void CTestMorvikPinvaleDlg::SetText(int control, const std::string& text)
{
    QWidget& widget = Control<QWidget>(control);
    if (auto* label = qobject_cast<QLabel*>(&widget)) label->setText(FromUtf8(text));
    else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) edit->setText(FromUtf8(text));
    else Control<QAbstractButton>(control).setText(FromUtf8(text));
}

bool CTestMorvikPinvaleDlg::IsChecked(int control) const
{
    return Control<QAbstractButton>(control).isChecked();
}

void CTestMorvikPinvaleDlg::SetCheck(int control, bool checked)
{
    QAbstractButton* button = &Control<QAbstractButton>(control);
    // An exclusive group refuses to uncheck its checked button; setting a
    // state from code touches only this button.
    QButtonGroup* group = button->group();
    const bool exclusive = group != nullptr && group->exclusive();
    if (exclusive && !checked) group->setExclusive(false);
    button->setChecked(checked);
    // Exclusivity is restored right after, so user clicks still keep one radio of the set checked.
    if (exclusive && !checked) group->setExclusive(true);
}

void CTestMorvikPinvaleDlg::Show(int control, bool shown)
{
    Control<QWidget>(control).setVisible(shown);
}

void CTestMorvikPinvaleDlg::FocusAndSelect(int control)
{
    QWidget& widget = Control<QWidget>(control);
    widget.setFocus();
    // Selecting the whole text lets the next keystrokes replace it.
    if (auto* edit = qobject_cast<QLineEdit*>(&widget)) edit->selectAll();
}

void CTestMorvikPinvaleDlg::ShowWarning(const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(APP_NAME), FromUtf8(text), QMessageBox::Ok, this);
    box.exec();
}

void CTestMorvikPinvaleDlg::ShowAbout()
{
    CAboutDlg about(this);
    about.exec();
}

// --- The polling timer and the dialog's end ---------------------------------------

bool CTestMorvikPinvaleDlg::StartTimer(unsigned periodMs)
{
    // startTimer returns 0 when no timer can be made, which becomes the false result.
    m_nTimer = startTimer(static_cast<int>(periodMs), Qt::PreciseTimer);
    return m_nTimer != 0;
}

void CTestMorvikPinvaleDlg::StopTimer()
{
    killTimer(m_nTimer);
    m_nTimer = 0;
}

void CTestMorvikPinvaleDlg::timerEvent(QTimerEvent* event)
{
    // Other timers' events are ignored here but still passed on to QDialog.
    if (m_nTimer != 0 && event->timerId() == m_nTimer) m_core.OnTimer();
    QDialog::timerEvent(event);
}

void CTestMorvikPinvaleDlg::EndDialog(int result)
{
    // IDOK maps to Accepted and every other result to Rejected. The qualified call skips this
    // class's done override, so OnDialogEnded is not called on this path.
    QDialog::done(result == IDOK ? Accepted : Rejected);
}

// --- The signals window ------------------------------------------------------------

void CTestMorvikPinvaleDlg::StateRead(const StateReply& state)
{
    // State reads arriving before the signals window exists are dropped.
    if (m_signals) m_signals->AddStateRead(state);
}

void CTestMorvikPinvaleDlg::PollingChanged(bool polling)
{
    if (m_signals) m_signals->SetPolling(polling);
}

bool CTestMorvikPinvaleDlg::ShowSignals()
{
    OpenSignalsWindow();
    return true;
}

void CTestMorvikPinvaleDlg::OpenSignalsWindow()
{
    if (!m_signals) {
        m_signals = new CSignalsWnd(this);
        // The window starts with the core's current polling state, since earlier PollingChanged
        // calls found no window.
        m_signals->SetPolling(m_core.IsPolling());
        // Placed beside the dialog only when first created; later calls just show, raise and
        // activate it.
        m_signals->ShowBeside(*this);
    }
    m_signals->show();
    m_signals->raise();
    m_signals->activateWindow();
}
