#include "DialogCore.h"

#include "DialogView.h"
#include "FuseResetSequence.h"
#include "HvspTrace.h"
#include "HvspDevicePort.h"
#include "HvspFrames.h"
#include "IdField.h"
#include "PinvaleProtocol.h"
#include "Polling.h"
#include "PortTexts.h"
#include "Resource.h"
#include "Throughput.h"
#include "WindowRules.h"
#include "pinvale.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

namespace pinvale::console {

namespace {

// A benchmark's result text: its line, ending in a line feed.
std::string BenchText(throughput::Direction direction, const throughput::Measurement& run)
{
    return throughput::ResultLine(direction, run) + "\n";
}

// The port panel's three boxes of each line, in the protocol's line order.
struct LineBoxes {
    std::uint8_t line;
    int direction;
    int output;
    int input;
};
constexpr LineBoxes PORT_BOXES[] = {
    {LINE_PB5, IDC_DIR_PB5, IDC_OUT_PB5, IDC_IN_PB5},
    {LINE_PB4, IDC_DIR_PB4, IDC_OUT_PB4, IDC_IN_PB4},
    {LINE_PB3, IDC_DIR_PB3, IDC_OUT_PB3, IDC_IN_PB3},
    {LINE_PB0, IDC_DIR_PB0, IDC_OUT_PB0, IDC_IN_PB0},
};
static_assert(std::size(PORT_BOXES) == std::size(LINES));
static_assert([] {
    for (std::size_t i = 0; i < std::size(LINES); ++i)
        if (PORT_BOXES[i].line != LINES[i].mask) return false;
    return true;
}());

// Read-mode radios in the order they are tested, with the mode each selects.
// A mode's input boxes are those of its digital lines.
struct ReadModeRadio {
    int radio;
    ReadMode mode;
};
constexpr ReadModeRadio READ_MODE_RADIOS[] = {
    {IDC_MODE_D4A0, ReadMode::D4A0},
    {IDC_MODE_D3A1, ReadMode::D3A1},
    {IDC_MODE_D2A2, ReadMode::D2A2},
    {IDC_MODE_D1A3, ReadMode::D1A3},
};

constexpr int ANALOG_TEXTS[] = {IDC_ADC0_TEXT, IDC_ADC2_TEXT, IDC_ADC3_TEXT};

} // namespace

// Defined as a class member, so it may name the private handlers.
const DialogCore::MessageMapEntry DialogCore::s_messageMap[] = {
    {IDC_INITIALIZE, &DialogCore::OnBnClickedInitialize},
    {IDC_UNINITIALIZE, &DialogCore::OnBnClickedUninitialize},
    {IDC_READ_VERSION, &DialogCore::OnBnClickedReadVersion},
    {IDC_READ_ID, &DialogCore::OnBnClickedReadId},
    {IDC_WRITE_ID, &DialogCore::OnBnClickedWriteId},
    {IDC_SET_READ_MODE, &DialogCore::OnBnClickedSetReadMode},
    {IDC_SET_DIRECTION, &DialogCore::OnBnClickedSetDirection},
    {IDC_WRITE_DATA, &DialogCore::OnBnClickedWriteData},
    {IDC_READ_DATA, &DialogCore::OnBnClickedReadData},
    {IDC_BENCH_WRITE, &DialogCore::OnBnClickedBenchWrite},
    {IDC_BENCH_READ, &DialogCore::OnBnClickedBenchRead},
    {IDC_AUTO_POLLING, &DialogCore::OnBnClickedAutoPolling},
    {IDC_RESET_FUSE, &DialogCore::OnBnClickedResetFuse},
};

std::span<const DialogCore::MessageMapEntry> DialogCore::MessageMap()
{
    return s_messageMap;
}

DialogCore::DialogCore(DialogView& view) : m_view(view), m_tickCounter(throughput::SteadyNanoseconds) {}

// The device object closes its device after the timer has stopped: a view
// ends its timer before the core goes (DialogView::EndDialog, OnDialogEnded).
DialogCore::~DialogCore() = default;

// --- What a view forwards ------------------------------------------------------------

void DialogCore::OnInitDialog()
{
    UpdateData(false);
    m_view.FocusAndSelect(IDC_INITIALIZE);
}

void DialogCore::OnCommand(int control)
{
    if (control == IDOK) {
        OnOK();
        return;
    }
    if (control == IDCANCEL) {
        OnCancel();
        return;
    }
    for (const MessageMapEntry& entry : s_messageMap) {
        if (entry.control == control) {
            (this->*entry.handler)();
            return;
        }
    }
}

void DialogCore::OnTimer()
{
    if (!m_bPolling) return;
    const int previousWait = pinvale_set_lock_wait(POLLING_LOCK_WAIT_MS);
    OnBnClickedReadData();
    pinvale_set_lock_wait(previousWait);
}

bool DialogCore::OnSysCommand(std::uint32_t command)
{
    if (IsAboutCommand(command)) {
        m_view.ShowAbout();
        return true;
    }
    if (IsCloseCommand(command)) {
        OnCancel();
        return true;
    }
    if (IsSignalsCommand(command)) return m_view.ShowSignals();
    return false;
}

void DialogCore::OnDialogEnded()
{
    StopPolling();
}

void DialogCore::OnOK()
{
    if (UpdateData(true)) EndDialog(IDOK);
}

void DialogCore::OnCancel()
{
    EndDialog(IDCANCEL);
}

void DialogCore::EndDialog(int result)
{
    // The timer ends with the window, before the device object goes.
    StopPolling();
    m_view.EndDialog(result);
}

void DialogCore::StopPolling()
{
    if (!m_bPolling) return;
    m_view.StopTimer();
    m_bPolling = false;
}

bool DialogCore::UpdateData(bool saveAndValidate)
{
    if (!saveAndValidate) {
        m_view.SetText(IDC_ID_EDIT, std::to_string(m_ID));
        return true;
    }
    const IdFieldResult result = ParseIdField(m_view.GetText(IDC_ID_EDIT));
    if (result.value) m_ID = *result.value;
    if (result.outcome == IdFieldOutcome::Accepted) return true;
    m_view.ShowWarning(IdFieldWarning(result.outcome));
    m_view.FocusAndSelect(IDC_ID_EDIT);
    return false;
}

// --- Reaching the port panel ----------------------------------------------------------

std::uint8_t DialogCore::ReadRow(PortRow row) const
{
    std::uint8_t bits = 0;
    for (const LineBoxes& boxes : PORT_BOXES) {
        const int box = row == PortRow::Direction ? boxes.direction : boxes.output;
        if (m_view.IsChecked(box)) bits = static_cast<std::uint8_t>(bits | boxes.line);
    }
    return bits;
}

void DialogCore::ShowInputBits(std::uint8_t lineBits)
{
    for (const LineBoxes& boxes : PORT_BOXES) m_view.SetCheck(boxes.input, (lineBits & boxes.line) != 0);
}

std::vector<std::uint8_t> DialogCore::NewReport() const
{
    // Zero-filled, and never shorter than the layout that the handlers read.
    const auto length = static_cast<std::size_t>(std::max(m_Device.GetFeatureReportByteLength(), 0));
    return std::vector<std::uint8_t>(std::max(length, MIN_REPORT_LENGTH), 0);
}

// --- Connection and identity panel ------------------------------------------------------

void DialogCore::OnBnClickedInitialize()
{
    if (m_Device.Initialize(ANY_DEVICE_ID) == 0) {
        m_view.SetText(IDC_INIT_STATUS, "failed");
        return;
    }
    m_view.SetText(IDC_INIT_STATUS, "succeeded");
    for (const ReadModeRadio& row : READ_MODE_RADIOS) m_view.SetCheck(row.radio, row.mode == ReadMode::D4A0);
    OnBnClickedSetReadMode();
    OnBnClickedReadId();
}

void DialogCore::OnBnClickedUninitialize()
{
    const bool closed = m_Device.Uninitialize() != 0;
    m_view.SetText(IDC_UNINIT_STATUS, closed ? "succeeded" : "failed");
}

void DialogCore::ReadValueInto(std::uint8_t command, int textControl)
{
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    // A value is shown only when both transfers moved: after a failed set the
    // get brings a state reply, after a failed get nothing. Either way the
    // text stays as it was.
    const std::optional<std::uint8_t> value = RequestValue(
        report.data(), report.size(), command,
        [this](const std::uint8_t* bytes) { return m_Device.WriteRAW(bytes) != 0; },
        [this](std::uint8_t* bytes) { return m_Device.ReadRAW(bytes) != 0; });
    if (value) m_view.SetText(textControl, std::to_string(*value));
}

void DialogCore::OnBnClickedReadVersion()
{
    ReadValueInto(CMD_READ_VERSION, IDC_VERSION_TEXT);
}

void DialogCore::OnBnClickedReadId()
{
    ReadValueInto(CMD_READ_ID, IDC_ID_TEXT);
}

void DialogCore::OnBnClickedWriteId()
{
    if (!UpdateData(true)) return;
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    EncodeWriteId(report.data(), report.size(), static_cast<std::uint8_t>(m_ID));
    m_Device.WriteRAW(report.data());
}

// --- Read mode and port panel -------------------------------------------------------------

void DialogCore::OnBnClickedSetReadMode()
{
    if (!m_Device.IsInitialized()) return;
    for (const ReadModeRadio& row : READ_MODE_RADIOS) {
        if (!m_view.IsChecked(row.radio)) continue;
        const std::uint8_t digital = DigitalLines(row.mode);
        for (const LineBoxes& boxes : PORT_BOXES) m_view.Show(boxes.input, (digital & boxes.line) != 0);
        std::vector<std::uint8_t> report = NewReport();
        EncodeReadMode(report.data(), report.size(), row.mode);
        m_Device.WriteRAW(report.data());
        return;
    }
}

void DialogCore::OnBnClickedSetDirection()
{
    if (!m_Device.IsInitialized()) return;
    m_Device.SetDirection(ReadRow(PortRow::Direction));
}

void DialogCore::OnBnClickedWriteData()
{
    if (!m_Device.IsInitialized()) return;
    m_Device.Write(ReadRow(PortRow::Output), ALL_LINES);
}

void DialogCore::OnBnClickedReadData()
{
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    EncodeGetBuffer(report.data(), report.size());
    // A failed get fills nothing: texts and boxes stay as they were.
    if (m_Device.ReadRAW(report.data()) == 0) return;
    m_view.StateRead(DecodeStateReply(report.data()));
    if (const auto texts = AnalogTexts(report.data())) {
        for (std::size_t channel = 0; channel < texts->size(); ++channel)
            m_view.SetText(ANALOG_TEXTS[channel], (*texts)[channel]);
    }
    ShowInputBits(report[LINE_BITS_OFFSET]);
}

void DialogCore::OnBnClickedAutoPolling()
{
    if (m_view.IsChecked(IDC_AUTO_POLLING)) {
        if (m_bPolling) return;
        m_bPolling = m_view.StartTimer(POLLING_PERIOD_MS);
    } else {
        StopPolling();
    }
    m_view.PollingChanged(m_bPolling);
}

// --- Throughput benchmarks -------------------------------------------------------------------

void DialogCore::OnBnClickedBenchWrite()
{
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    EncodeWrite(report.data(), report.size(), ReadRow(PortRow::Output), ALL_LINES);

    const throughput::Measurement run = throughput::Measure(
        throughput::DEFAULT_TRANSFERS, m_tickCounter, [&] { return m_Device.WriteRAW(report.data()) != 0; });
    m_view.SetText(IDC_BENCH_WRITE_RESULT, BenchText(throughput::Direction::Write, run));
}

void DialogCore::OnBnClickedBenchRead()
{
    if (!m_Device.IsInitialized()) return;
    std::vector<std::uint8_t> report = NewReport();
    EncodeGetBuffer(report.data(), report.size());

    bool lastGet = false;
    const throughput::Measurement run = throughput::Measure(throughput::DEFAULT_TRANSFERS, m_tickCounter, [&] {
        lastGet = m_Device.ReadRAW(report.data()) != 0;
        return lastGet;
    });
    m_view.SetText(IDC_BENCH_READ_RESULT, BenchText(throughput::Direction::Read, run));
    // Only a reply that the last get delivered is shown.
    if (lastGet) ShowInputBits(report[LINE_BITS_OFFSET]);
}

// --- Fuse reset by high-voltage serial programming ----------------------------------------------

namespace {

// The trace that PINVALE_HVSP_TRACE asks for; a file that cannot be made is
// said in a warning, and the reset goes on without it.
std::optional<captures::HvspTraceFile> OpenFuseResetTrace(DialogView& view, hvsp::LinePort& port)
{
    const char* path = std::getenv(FUSE_RESET_TRACE_VARIABLE);
    if (path == nullptr || *path == '\0') return std::nullopt;
    try {
        return std::optional<captures::HvspTraceFile>(std::in_place, path, port);
    } catch (const std::exception& error) {
        view.ShowWarning(std::string(error.what()) + " The fuse reset runs without its trace.");
        return std::nullopt;
    }
}

void EndFuseResetTrace(DialogView& view, captures::HvspTraceFile& trace)
{
    try {
        trace.Finish();
    } catch (const std::exception& error) {
        view.ShowWarning(error.what());
    }
}

} // namespace

void DialogCore::OnBnClickedResetFuse()
{
    // The device opens on demand at the first write; every result is ignored
    // and nothing is shown afterwards.
    hvsp::DevicePort<CMorvikPinvale> devicePort(m_Device);
    std::optional<captures::HvspTraceFile> trace = OpenFuseResetTrace(m_view, devicePort);
    hvsp::LinePort& port = trace ? trace->Port() : devicePort;
    hvsp::FuseResetPlan plan;
    plan.onFailure = hvsp::OnFailure::CarryOn;
    const std::string prompt = hvsp::WiringPrompt(hvsp::CONFIRM_WITH_OK);
    plan.promptText = prompt;
    plan.confirmWiring = [this](std::string_view text) {
        m_view.ShowWarning(std::string(text));
        return true;  // however the box is closed, the sequence goes on
    };
    hvsp::ResetFuses(port, plan);
    if (trace) EndFuseResetTrace(m_view, *trace);
}

} // namespace pinvale::console
