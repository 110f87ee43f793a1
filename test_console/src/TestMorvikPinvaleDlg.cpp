/*
 * Runs the console's main dialog. Its widgets are built from a template and reached by control
 * number. Every button's click goes through OnCommand to the handler listed for it in the message
 * map. Handlers return early without an initialised device, otherwise build a zero-filled report,
 * encode a command into it and transfer it. Auto Polling runs a timer whose ticks call the Read
 * Data handler, and that handler also feeds each reply to the signals window once it has been
 * opened. About, Signals and Close come from shortcuts, the context menu or, on Windows, the
 * native system menu, and all pass through OnSysCommand.
 */
#include "TestMorvikPinvaleDlg.h"

#include "AboutDlg.h"
#include "AppIcon.h"
#include "IdField.h"
#include "PortTexts.h"
#include "WindowRules.h"
#include "DialogBuilder.h"
#include "FuseResetSequence.h"
#include "HvspDevicePort.h"
#include "HvspFrames.h"
#include "PinvaleProtocol.h"
#include "Polling.h"
#include "Resource.h"
#include "SignalsWnd.h"
#if defined(_WIN32)
#include "WindowsSystemMenu.h"
#endif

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

#include <array>
#include <optional>

using namespace pinvale;
using namespace pinvale::console;

namespace {

constexpr std::uint32_t SC_CLOSE_COMMAND = 0xF060;
// Used both for the pixmap size requested from the icon and for the centring arithmetic, so the
// drawn icon matches its computed origin.
constexpr int MINIMISED_ICON_PIXELS = 32;

// A benchmark's result text: its line, ending in a line feed.
QString BenchText(throughput::Direction direction, const throughput::Measurement& run)
{
    return QString::fromStdString(throughput::ResultLine(direction, run) + "\n");
}

} // namespace

// Defined as a class member, so it may name the private handlers.
const CTestMorvikPinvaleDlg::MessageMapEntry CTestMorvikPinvaleDlg::s_messageMap[] = {
    {IDC_INITIALIZE, &CTestMorvikPinvaleDlg::OnBnClickedInitialize},
    {IDC_UNINITIALIZE, &CTestMorvikPinvaleDlg::OnBnClickedUninitialize},
    {IDC_READ_VERSION, &CTestMorvikPinvaleDlg::OnBnClickedReadVersion},
    {IDC_READ_ID, &CTestMorvikPinvaleDlg::OnBnClickedReadId},
    {IDC_WRITE_ID, &CTestMorvikPinvaleDlg::OnBnClickedWriteId},
    {IDC_SET_READ_MODE, &CTestMorvikPinvaleDlg::OnBnClickedSetReadMode},
    {IDC_SET_DIRECTION, &CTestMorvikPinvaleDlg::OnBnClickedSetDirection},
    {IDC_WRITE_DATA, &CTestMorvikPinvaleDlg::OnBnClickedWriteData},
    {IDC_READ_DATA, &CTestMorvikPinvaleDlg::OnBnClickedReadData},
    {IDC_BENCH_WRITE, &CTestMorvikPinvaleDlg::OnBnClickedBenchWrite},
    {IDC_BENCH_READ, &CTestMorvikPinvaleDlg::OnBnClickedBenchRead},
    {IDC_AUTO_POLLING, &CTestMorvikPinvaleDlg::OnBnClickedAutoPolling},
    {IDC_RESET_FUSE, &CTestMorvikPinvaleDlg::OnBnClickedResetFuse},
};

namespace {

// Read-mode radios in the order they are tested, with the command each
// selects and whether the input boxes of PB5, PB4 and PB3 stay shown.
struct ReadModeRow {
    int radio;
    ReadMode mode;
    bool showPb5, showPb4, showPb3;
};
// Each mode further down the table hides one more input box, from PB5 downward; PB0's box is not
// touched by this table.
constexpr ReadModeRow READ_MODE_TABLE[] = {
    {IDC_MODE_D4A0, ReadMode::D4A0, true, true, true},
    {IDC_MODE_D3A1, ReadMode::D3A1, false, true, true},
    {IDC_MODE_D2A2, ReadMode::D2A2, false, false, true},
    {IDC_MODE_D1A3, ReadMode::D1A3, false, false, false},
};

} // namespace

std::span<const CTestMorvikPinvaleDlg::MessageMapEntry> CTestMorvikPinvaleDlg::MessageMap()
{
    return s_messageMap;
}

CTestMorvikPinvaleDlg::CTestMorvikPinvaleDlg()
    : QDialog(nullptr), m_ID(0), m_tickCounter(throughput::SteadyNanoseconds)
{
    m_hIcon = LoadAppIcon();
    const BuiltDialog built =
        BuildDialog(*this, LoadDialogTemplate(QStringLiteral(":/templates/main_dialog.tsv")), m_hIcon);
    // Every handler reaches its controls through m_controls, so the map must be filled before
    // RouteCommands and OnInitDialog run.
    m_controls = built.byNumber;
    RouteCommands();
    OnInitDialog();
}

CTestMorvikPinvaleDlg::~CTestMorvikPinvaleDlg() = default;

void CTestMorvikPinvaleDlg::OnInitDialog()
{
    UpdateData(false);
    // Linux window managers own the window menu: the About entry sits in the
    // dialog's context menu and on F1 instead (Windows: see showEvent).
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    // Both shortcuts go through OnSysCommand, the same path as the menu entries, so every way in
    // behaves alike.
    connect(help, &QShortcut::activated, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    auto* signalsKey = new QShortcut(QKeySequence(QString::fromLatin1(SIGNALS_SHORTCUT)), this);
    connect(signalsKey, &QShortcut::activated, this, [this] { OnSysCommand(IDM_SIGNALS); });
    setWindowIcon(m_hIcon);
    Control<QWidget>(IDC_INITIALIZE).setFocus();
}

void CTestMorvikPinvaleDlg::RouteCommands()
{
    // Every handler's button must be in the template.
    for (const MessageMapEntry& entry : s_messageMap) Control<QAbstractButton>(entry.control);
    // Every button in the template is connected, mapped or not; OnCommand drops numbers that have
    // no handler, apart from IDOK.
    for (const auto& [number, widget] : m_controls) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const int control = number;
            connect(button, &QAbstractButton::clicked, this, [this, control] { OnCommand(control); });
        }
    }
}

void CTestMorvikPinvaleDlg::OnCommand(int control)
{
    // IDOK is handled outside the map so that its click validates the ID field before the dialog
    // closes.
    if (control == IDOK) {
        OnOK();
        return;
    }
    // A linear search; the first entry with a matching number is called.
    for (const MessageMapEntry& entry : s_messageMap) {
        if (entry.control == control) {
            (this->*entry.handler)();
            return;
        }
    }
}

void CTestMorvikPinvaleDlg::OnOK()
{
    // A rejected ID keeps the dialog open, with the warning shown and the field selected.
    if (UpdateData(true)) accept();
}

void CTestMorvikPinvaleDlg::done(int result)
{
    // The timer ends with the window, before the device object goes.
    if (m_bPolling) {
        killTimer(static_cast<int>(m_nTimer));
        m_bPolling = false;
    }
    QDialog::done(result);
}

QWidget* CTestMorvikPinvaleDlg::GetDlgItem(int number) const
{
    const auto found = m_controls.find(number);
    return found == m_controls.end() ? nullptr : found->second;
}

bool CTestMorvikPinvaleDlg::UpdateData(bool saveAndValidate)
{
    QLineEdit& edit = Control<QLineEdit>(IDC_ID_EDIT);
    if (!saveAndValidate) {
        // Loading into the field cannot fail, so this direction always returns true.
        edit.setText(QString::number(m_ID));
        return true;
    }
    const IdFieldResult result = ParseIdField(edit.text());
    // m_ID takes the number even when it is out of range, but only Accepted returns true, so
    // callers that check the result act only on a valid ID.
    if (result.value) m_ID = *result.value;
    if (result.outcome == IdFieldOutcome::Accepted) return true;
    ShowWarning(IdFieldWarning(result.outcome));
    // Focus and selection go back to the field so the user can retype the value at once.
    edit.setFocus();
    edit.selectAll();
    return false;
}

void CTestMorvikPinvaleDlg::ShowWarning(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(APP_NAME), text, QMessageBox::Ok, this);
    box.exec();
}

// --- System commands, context menu, painting --------------------------------

void CTestMorvikPinvaleDlg::OnSysCommand(std::uint32_t command)
{
    if (IsAboutCommand(command)) {
        CAboutDlg about(this);
        about.exec();
        return;
    }
    if (IsSignalsCommand(command)) {
        OpenSignalsWindow();
        return;
    }
    // Default processing of the commands that reach here off Windows.
    if ((command & 0xFFF0u) == SC_CLOSE_COMMAND) close();
}

void CTestMorvikPinvaleDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // Close is routed through OnSysCommand like the other entries, and OnSysCommand calls close()
    // for it.
    connect(menu.addAction(tr("&Close")), &QAction::triggered, this, [this] { OnSysCommand(SC_CLOSE_COMMAND); });
    menu.addSeparator();
    QAction* signalsEntry = menu.addAction(QString::fromLatin1(SIGNALS_ENTRY_TEXT));
    signalsEntry->setShortcut(QKeySequence(QString::fromLatin1(SIGNALS_SHORTCUT)));
    connect(signalsEntry, &QAction::triggered, this, [this] { OnSysCommand(IDM_SIGNALS); });
    menu.addSeparator();
    connect(menu.addAction(QString::fromLatin1(ABOUT_ENTRY_TEXT)), &QAction::triggered, this,
            [this] { OnSysCommand(IDM_ABOUTBOX); });
    // Blocks until the menu closes; the menu and its actions are local and go away on return.
    menu.exec(event->globalPos());
}

void CTestMorvikPinvaleDlg::paintEvent(QPaintEvent* event)
{
    // Only a minimised window draws the centred icon; otherwise the dialog paints as usual.
    if (!isMinimized()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // Example: a 100 by 100 client gives (100 - 32 + 1) / 2 = 34 on both axes.
    const QPoint origin = MinimisedIconOrigin(width(), height(), MINIMISED_ICON_PIXELS, MINIMISED_ICON_PIXELS);
    painter.drawPixmap(origin, m_hIcon.pixmap(MINIMISED_ICON_PIXELS, MINIMISED_ICON_PIXELS));
}

#if defined(_WIN32)
void CTestMorvikPinvaleDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once per native window; Qt may recreate it.
    if (winId() != m_systemMenuWindow) {
        m_systemMenuWindow = winId();
        // The signals entry first, so that About stays the menu's last entry.
        AppendSystemMenuEntry(m_systemMenuWindow,
                              QStringLiteral("%1\t%2").arg(QString::fromLatin1(SIGNALS_ENTRY_TEXT),
                                                            QString::fromLatin1(SIGNALS_SHORTCUT)),
                              IDM_SIGNALS);
        AppendSystemMenuEntry(m_systemMenuWindow, LoadResourceString(IDS_ABOUTBOX), IDM_ABOUTBOX);
    }
}

bool CTestMorvikPinvaleDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
    std::uint32_t command = 0;
    // Only About and Signals are taken from the native menu; any other system command goes on to
    // Qt's own handling.
    if (SystemCommandOf(eventType, message, &command) &&
        (IsAboutCommand(command) || IsSignalsCommand(command))) {
        OnSysCommand(command);
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}
#endif

// --- Reaching controls --------------------------------------------------------

// The control numbers come from the templates, so a number the dialog does not
// have, or a control of another kind, is a fault of the program: it stops
// with a message instead of the command doing nothing.
template <typename Widget>
Widget& CTestMorvikPinvaleDlg::Control(int number) const
{
    // qobject_cast gives null both for a number GetDlgItem does not know and for a widget of
    // another class, so both reach qFatal.
    auto* widget = qobject_cast<Widget*>(GetDlgItem(number));
    if (widget == nullptr) {
        qFatal("TestMorvikPinvale: the main dialog has no control %d of the kind its code expects", number);
    }
    return *widget;
}

void CTestMorvikPinvaleDlg::SetControlText(int control, const QString& text)
{
    QWidget& widget = Control<QWidget>(control);
    // Tries a label, then a line edit, then a button; a widget of any other class ends in qFatal
    // inside Control<QAbstractButton>.
    if (auto* label = qobject_cast<QLabel*>(&widget)) label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) edit->setText(text);
    else Control<QAbstractButton>(control).setText(text);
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
    // Only an exclusive group needs the switch; buttons in no group or in a non-exclusive group
    // are set directly.
    const bool exclusive = group != nullptr && group->exclusive();
    if (exclusive && !checked) group->setExclusive(false);
    button->setChecked(checked);
    if (exclusive && !checked) group->setExclusive(true);
}

void CTestMorvikPinvaleDlg::ShowControl(int control, bool shown)
{
    Control<QWidget>(control).setVisible(shown);
}

std::uint8_t CTestMorvikPinvaleDlg::ReadRow(int pb5, int pb4, int pb3, int pb0) const
{
    // Example: PB5 and PB0 checked, the others clear, give bits 3 and 0, that is 0x09.
    return RowByte(IsChecked(pb5), IsChecked(pb4), IsChecked(pb3), IsChecked(pb0));
}

void CTestMorvikPinvaleDlg::ShowInputBits(std::uint8_t lineBits)
{
    SetCheck(IDC_IN_PB5, (lineBits & LINE_PB5) != 0);
    SetCheck(IDC_IN_PB4, (lineBits & LINE_PB4) != 0);
    SetCheck(IDC_IN_PB3, (lineBits & LINE_PB3) != 0);
    SetCheck(IDC_IN_PB0, (lineBits & LINE_PB0) != 0);
}

std::vector<std::uint8_t> CTestMorvikPinvaleDlg::NewReport() const
{
    // Zero-filled, and never shorter than the layout that the handlers read.
    const auto length = static_cast<std::size_t>(std::max(m_Device.GetFeatureReportByteLength(), 0));
    return std::vector<std::uint8_t>(std::max(length, MIN_REPORT_LENGTH), 0);
}

// --- Connection and identity panel ---------------------------------------------

void CTestMorvikPinvaleDlg::OnBnClickedInitialize()
{
    // A 0 from Initialize means failure. On success the read mode is reset to D4A0 and sent to the
    // device, and the ID is read back into its text.
    if (m_Device.Initialize(ANY_DEVICE_ID) == 0) {
        SetControlText(IDC_INIT_STATUS, QStringLiteral("failed"));
        return;
    }
    SetControlText(IDC_INIT_STATUS, QStringLiteral("succeeded"));
    // All four radios are set explicitly through SetCheck, which lets a radio of an exclusive
    // group be cleared too.
    SetCheck(IDC_MODE_D4A0, true);
    SetCheck(IDC_MODE_D3A1, false);
    SetCheck(IDC_MODE_D2A2, false);
    SetCheck(IDC_MODE_D1A3, false);
    OnBnClickedSetReadMode();
    OnBnClickedReadId();
}

void CTestMorvikPinvaleDlg::OnBnClickedUninitialize()
{
    const bool closed = m_Device.Uninitialize() != 0;
    SetControlText(IDC_UNINIT_STATUS, closed ? QStringLiteral("succeeded") : QStringLiteral("failed"));
}

void CTestMorvikPinvaleDlg::ReadValueInto(std::uint8_t command, int textControl)
{
    // Without an initialised device nothing is sent and the text keeps its value.
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    // A value is shown only when both transfers moved: after a failed set the
    // get brings a state reply, after a failed get nothing. Either way the
    // text stays as it was.
    const std::optional<std::uint8_t> value = RequestValue(
        report.data(), report.size(), command,
        [this](const std::uint8_t* bytes) { return m_Device.WriteRAW(bytes) != 0; },
        [this](std::uint8_t* bytes) { return m_Device.ReadRAW(bytes) != 0; });
    if (value) SetControlText(textControl, QString::number(*value));
}

void CTestMorvikPinvaleDlg::OnBnClickedReadVersion()
{
    // Version and ID use the same set-then-get exchange; only the command and the target text
    // differ.
    ReadValueInto(CMD_READ_VERSION, IDC_VERSION_TEXT);
}

void CTestMorvikPinvaleDlg::OnBnClickedReadId()
{
    ReadValueInto(CMD_READ_ID, IDC_ID_TEXT);
}

void CTestMorvikPinvaleDlg::OnBnClickedWriteId()
{
    // The field is checked first, so a bad ID warns even when no device is open.
    if (!UpdateData(true)) return;
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    // After a passing check m_ID is within 0 to 255, so the cast to a byte loses nothing.
    EncodeWriteId(report.data(), report.size(), static_cast<std::uint8_t>(m_ID));
    m_Device.WriteRAW(report.data());
}

// --- Read mode and port panel --------------------------------------------------

void CTestMorvikPinvaleDlg::OnBnClickedSetReadMode()
{
    if (!m_Device.IsInitialized()) return;
    // The first checked radio in table order decides; with none checked, nothing is sent and no
    // box changes.
    for (const ReadModeRow& row : READ_MODE_TABLE) {
        if (!IsChecked(row.radio)) continue;
        ShowControl(IDC_IN_PB5, row.showPb5);
        ShowControl(IDC_IN_PB4, row.showPb4);
        ShowControl(IDC_IN_PB3, row.showPb3);
        std::vector<std::uint8_t> report = NewReport();
        EncodeReadMode(report.data(), report.size(), row.mode);
        m_Device.WriteRAW(report.data());
        return;
    }
}

void CTestMorvikPinvaleDlg::OnBnClickedSetDirection()
{
    if (!m_Device.IsInitialized()) return;
    m_Device.SetDirection(ReadRow(IDC_DIR_PB5, IDC_DIR_PB4, IDC_DIR_PB3, IDC_DIR_PB0));
}

void CTestMorvikPinvaleDlg::OnBnClickedWriteData()
{
    if (!m_Device.IsInitialized()) return;
    m_Device.Write(ReadRow(IDC_OUT_PB5, IDC_OUT_PB4, IDC_OUT_PB3, IDC_OUT_PB0), ALL_LINES);
}

void CTestMorvikPinvaleDlg::OnBnClickedReadData()
{
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    EncodeGetBuffer(report.data(), report.size());
    // A failed get fills nothing: texts and boxes stay as they were.
    if (m_Device.ReadRAW(report.data()) == 0) return;
    // Every reply that arrived goes to the signals window, including one whose mode code is
    // unknown.
    if (m_signals) m_signals->AddStateRead(DecodeStateReply(report.data()));
    if (const auto texts = AnalogTexts(report.data())) {
        SetControlText(IDC_ADC0_TEXT, (*texts)[0]);
        SetControlText(IDC_ADC2_TEXT, (*texts)[1]);
        SetControlText(IDC_ADC3_TEXT, (*texts)[2]);
    }
    // The input boxes are updated even when an unknown mode left the analog texts unchanged.
    ShowInputBits(report[LINE_BITS_OFFSET]);
}

void CTestMorvikPinvaleDlg::OnBnClickedAutoPolling()
{
    if (IsChecked(IDC_AUTO_POLLING)) {
        // Checking the box while already polling starts no second timer.
        if (m_bPolling) return;
        // startTimer gives 0 when no timer could be made, which leaves polling off and the box
        // checked.
        m_nTimer = static_cast<quintptr>(startTimer(POLLING_PERIOD_MS, Qt::PreciseTimer));
        m_bPolling = m_nTimer != 0;
    } else if (m_bPolling) {
        killTimer(static_cast<int>(m_nTimer));
        m_bPolling = false;
    }
    // Keeps the signals window's notice in step with whether a timer actually runs.
    if (m_signals) m_signals->SetPolling(m_bPolling);
}

void CTestMorvikPinvaleDlg::timerEvent(QTimerEvent* event)
{
    // Only the polling timer's id triggers a read; every event is still passed on to QDialog.
    if (m_bPolling && static_cast<quintptr>(event->timerId()) == m_nTimer) OnTimer(m_nTimer);
    QDialog::timerEvent(event);
}

void CTestMorvikPinvaleDlg::OnTimer(quintptr /*timerId*/)
{
    // Each tick does exactly what a Read Data click does, feeding the signals window included.
    OnBnClickedReadData();
}

void CTestMorvikPinvaleDlg::OpenSignalsWindow()
{
    // The window is made once, owned by the dialog as its Qt parent. Later calls only show it and
    // bring it forward, so it keeps its samples and position.
    if (!m_signals) {
        m_signals = new CSignalsWnd(this);
        // Takes the polling state now; after this OnBnClickedAutoPolling keeps it updated.
        m_signals->SetPolling(m_bPolling);
        m_signals->ShowBeside(*this);
    }
    // Brings the window back after the user closed it, which only hid it, and raises it when it is
    // already open.
    m_signals->show();
    m_signals->raise();
    m_signals->activateWindow();
}

// --- Throughput benchmarks -------------------------------------------------------

void CTestMorvikPinvaleDlg::OnBnClickedBenchWrite()
{
    if (!m_Device.IsInitialized()) return;
    // The row is read once, so every transfer of the run sends the same report.
    const std::uint8_t row = ReadRow(IDC_OUT_PB5, IDC_OUT_PB4, IDC_OUT_PB3, IDC_OUT_PB0);
    std::vector<std::uint8_t> report = NewReport();
    EncodeWrite(report.data(), report.size(), row, ALL_LINES);

    const throughput::Measurement run = throughput::Measure(
        throughput::DEFAULT_TRANSFERS, m_tickCounter, [&] { return m_Device.WriteRAW(report.data()) != 0; });
    SetControlText(IDC_BENCH_WRITE_RESULT, BenchText(throughput::Direction::Write, run));
}

void CTestMorvikPinvaleDlg::OnBnClickedBenchRead()
{
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    EncodeGetBuffer(report.data(), report.size());

    // Holds only the final transfer's result, which decides whether the buffer holds a reply worth
    // showing.
    bool lastGet = false;
    const throughput::Measurement run = throughput::Measure(throughput::DEFAULT_TRANSFERS, m_tickCounter, [&] {
        lastGet = m_Device.ReadRAW(report.data()) != 0;
        return lastGet;
    });
    SetControlText(IDC_BENCH_READ_RESULT, BenchText(throughput::Direction::Read, run));
    // Only a reply that the last get delivered is shown.
    if (lastGet) ShowInputBits(report[LINE_BITS_OFFSET]);
}

// --- Fuse reset by high-voltage serial programming ---------------------------------

void CTestMorvikPinvaleDlg::OnBnClickedResetFuse()
{
    // The device opens on demand at the first write; every result is ignored
    // and nothing is shown afterwards.
    hvsp::DevicePort<CMorvikPinvale> port(m_Device);
    hvsp::FuseResetPlan plan;
    plan.onFailure = hvsp::OnFailure::CarryOn;
    const std::string prompt = hvsp::WiringPrompt(hvsp::CONFIRM_WITH_OK);
    plan.promptText = prompt;
    plan.confirmWiring = [this](std::string_view text) {
        ShowWarning(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        return true;  // however the box is closed, the sequence goes on
    };
    // Runs the whole sequence through the port, which wraps this dialog's device object; its
    // outcome is not read.
    hvsp::ResetFuses(port, plan);
}
