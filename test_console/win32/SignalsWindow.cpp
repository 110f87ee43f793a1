/*
 * Runs the signals window: a frame holding a span chooser, Pause, two export buttons, a polling
 * notice and a custom plot child. FrameProc and PlotProc both find the SignalsWindow through the
 * frame's GWLP_USERDATA, which is set at WM_NCCREATE and cleared at WM_NCDESTROY. Samples go into
 * m_history, and m_core draws the traces into the off-screen m_traces picture. PaintPlot copies
 * that picture to the screen and then has m_core paint the rest around it. Exports either
 * serialize the history by file name or render the plot into a fresh picture and encode it as PNG.
 */
#include "SignalsWindow.h"

#include "ExportFiles.h"
#include "GdiPlotPainter.h"
#include "Resource.h"
#include "SignalExport.h"
#include "WindowsText.h"

#include <commdlg.h>

#include <algorithm>

namespace pinvale::console::win32 {

namespace {

constexpr wchar_t PLOT_CLASS[] = L"PinvaleSignalPlot";
// Pixels of the window's rows at 96 dpi, and of the plot it starts with (the
// Qt window's).
constexpr int MARGIN = 6, ROW_HEIGHT = 24, NOTICE_HEIGHT = 22;
constexpr int PLOT_WIDTH = 720, PLOT_HEIGHT = 400;
constexpr COLORREF NOTICE_BACKGROUND = RGB(0xFF, 0xF3, 0xC4), NOTICE_TEXT = RGB(0x5D, 0x40, 0x00);

std::wstring Wide(std::string_view text)
{
    // Returns an empty string when the UTF-8 does not convert.
    return pinvale::text::Utf16FromUtf8(std::string(text)).value_or(std::wstring());
}

void RegisterClasses(HINSTANCE instance, WNDPROC frameProc, WNDPROC plotProc)
{
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = frameProc;
    frame.hInstance = instance;
    frame.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // COLOR_BTNFACE + 1 is the Win32 way of naming a system colour as a class background brush.
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    frame.lpszClassName = SIGNALS_WINDOW_CLASS;
    RegisterClassExW(&frame);  // fails harmlessly when already registered
    // The plot class keeps the frame's instance and cursor; only its procedure, icon, background
    // and name differ.
    WNDCLASSEXW plot = frame;
    plot.lpfnWndProc = plotProc;
    plot.hIcon = nullptr;
    plot.hbrBackground = nullptr;  // the plot paints every pixel itself
    plot.lpszClassName = PLOT_CLASS;
    RegisterClassExW(&plot);
}

// The default chooser is the standard Save dialog, which prompts before overwriting and leaves the
// process's current directory alone. Cancelling gives an empty string, and so does any other
// failure of the dialog.
std::wstring DefaultSavePath(HWND owner, const wchar_t* filter, const wchar_t* extension)
{
    wchar_t path[MAX_PATH] = L"";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = extension;
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return GetSaveFileNameW(&dialog) ? std::wstring(path) : std::wstring();
}

HWND Child(HWND parent, const wchar_t* windowClass, const wchar_t* text, DWORD style, int id)
{
    // Children start at zero size until LayOut places them; the control id travels in the menu
    // argument, as it does for every child window.
    return CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

} // namespace

SignalsWindow::SignalsWindow(HINSTANCE instance, HWND owner)
    : m_instance(instance), m_startMs(GetTickCount64()), m_choosePath(DefaultSavePath)
{
    // The classes must be registered before CreateWindowExW below uses the frame class.
    RegisterClasses(instance, &SignalsWindow::FrameProc, &SignalsWindow::PlotProc);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Uses the system message font; m_font owns it, and it serves every control and the plot text.
    m_font.reset(CreateFontIndirectW(&metrics.lfMessageFont));
    const std::wstring title = L"Signals - " + Wide(APP_NAME);
    // This is the client size the layout needs around the initial plot: 720 + 12 = 732 wide and
    // 400 + 24 + 22 + 24 = 470 tall. AdjustWindowRectEx then grows it to the outer size.
    RECT frame{0, 0, PLOT_WIDTH + 2 * MARGIN, PLOT_HEIGHT + ROW_HEIGHT + NOTICE_HEIGHT + 4 * MARGIN};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // Passing `this` lets FrameProc bind the object at WM_NCCREATE, and WM_CREATE (and so
    // CreateControls) runs inside this call. Without WS_VISIBLE the window starts hidden.
    CreateWindowExW(0, SIGNALS_WINDOW_CLASS, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                    CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr, instance, this);
}

SignalsWindow::~SignalsWindow()
{
    // m_window is null once WM_NCDESTROY has run, so a window that is already destroyed is not
    // destroyed twice.
    if (m_window != nullptr && IsWindow(m_window)) DestroyWindow(m_window);
}

// --- Messages ---------------------------------------------------------------------

LRESULT CALLBACK SignalsWindow::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE is the first message that carries the create parameter. Messages sent before it
    // find no pointer and fall through to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<SignalsWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<SignalsWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->OnFrameMessage(message, wParam, lParam)
                           : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SignalsWindow::OnFrameMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        CreateControls();
        return 0;
    case WM_SIZE:
        LayOut();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        // Only the notice is recoloured; the other statics keep the default colours.
        if (reinterpret_cast<HWND>(lParam) != GetDlgItem(m_window, IDC_SIGNALS_NOTICE)) break;
        SetTextColor(reinterpret_cast<HDC>(wParam), NOTICE_TEXT);
        SetBkColor(reinterpret_cast<HDC>(wParam), NOTICE_BACKGROUND);
        // The returned DC brush paints the control's background, so its colour must be set on this
        // same DC.
        SetDCBrushColor(reinterpret_cast<HDC>(wParam), NOTICE_BACKGROUND);
        return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    case WM_SETFOCUS:
        // Into the window: the span chooser, its first control to type into.
        SetFocus(GetDlgItem(m_window, IDC_SIGNALS_SPAN));
        return 0;
    case WM_CLOSE:
        // Closing only hides: the samples go on being taken for the next look.
        ShowWindow(m_window, SW_HIDE);
        return 0;
    case WM_NCDESTROY:
        // Unbinding here means later messages reach DefWindowProcW instead of a dead object; break
        // still passes this message on.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        m_window = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

LRESULT CALLBACK SignalsWindow::PlotProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The plot stores no pointer of its own and uses its parent's. Before the frame is bound, or
    // after it is unbound, the plot acts as a plain window.
    auto* self = reinterpret_cast<SignalsWindow*>(GetWindowLongPtrW(GetParent(window), GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        // The core takes the new client size; the whole plot is then repainted.
        self->m_core.SetSize(LOWORD(lParam), HIWORD(lParam));
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        // A nonzero result tells Windows the background is already erased, since the plot class
        // has no background brush.
        return 1;
    case WM_PRINTCLIENT: {
        // The whole plot into the DC given, as it paints (for pictures of the window).
        RECT client;
        GetClientRect(window, &client);
        self->PaintPlot(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // rcPaint only limits what the core draws around the traces; the traces themselves are
        // copied whole.
        self->PaintPlot(dc, paint.rcPaint);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void SignalsWindow::CreateControls()
{
    const HWND controls[] = {
        Child(m_window, L"STATIC", L"&Span:", SS_RIGHT | SS_CENTERIMAGE, IDC_SIGNALS_SPAN_LABEL),
        Child(m_window, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, IDC_SIGNALS_SPAN),
        Child(m_window, L"BUTTON", L"&Pause", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_TABSTOP, IDC_SIGNALS_PAUSE),
        Child(m_window, L"BUTTON", L"Export &Samples...", BS_PUSHBUTTON | WS_TABSTOP, IDC_SIGNALS_EXPORT_SAMPLES),
        Child(m_window, L"BUTTON", L"Export P&NG...", BS_PUSHBUTTON | WS_TABSTOP, IDC_SIGNALS_EXPORT_PNG),
        Child(m_window, L"STATIC", Wide(POLLING_OFF_TEXT).c_str(), SS_LEFT | SS_CENTERIMAGE, IDC_SIGNALS_NOTICE),
    };
    // The frame is still hidden, so no redraw is requested.
    for (HWND control : controls) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), FALSE);
    // The plot is created after the font loop, so it gets no WM_SETFONT; PaintPlot selects the
    // font itself.
    m_plot = Child(m_window, PLOT_CLASS, L"", 0, IDC_SIGNALS_PLOT);
    HWND span = GetDlgItem(m_window, IDC_SIGNALS_SPAN);
    // The list follows SPAN_CHOICES order, so a combo index is also an index into SPAN_CHOICES.
    for (const SpanChoice& choice : SPAN_CHOICES) SendMessageW(span, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice.text).c_str()));
    SendMessageW(span, CB_SETCURSEL, DEFAULT_SPAN_INDEX, 0);
    // The core starts on the same span that the list shows.
    m_core.SetSpanMs(SPAN_CHOICES[DEFAULT_SPAN_INDEX].ms);
}

void SignalsWindow::LayOut()
{
    RECT client;
    GetClientRect(m_window, &client);
    // Controls that do not exist are skipped.
    const auto place = [this](int id, int x, int y, int width, int height) {
        if (HWND control = GetDlgItem(m_window, id)) MoveWindow(control, x, y, width, height, TRUE);
    };
    place(IDC_SIGNALS_SPAN_LABEL, MARGIN, MARGIN, 40, ROW_HEIGHT);
    // For a drop-down list the height of 200 covers the open list, not just the closed field.
    place(IDC_SIGNALS_SPAN, MARGIN + 44, MARGIN, 90, 200);
    place(IDC_SIGNALS_PAUSE, MARGIN + 140, MARGIN, 80, ROW_HEIGHT);
    // The export buttons are anchored to the right edge. PNG is rightmost; Samples is 130 wide and
    // ends one margin before PNG (240 = 110 + 130).
    place(IDC_SIGNALS_EXPORT_PNG, client.right - MARGIN - 110, MARGIN, 110, ROW_HEIGHT);
    place(IDC_SIGNALS_EXPORT_SAMPLES, client.right - 2 * MARGIN - 240, MARGIN, 130, ROW_HEIGHT);
    // The plot begins below the button row at 6 + 24 + 6 = 36; a shown notice pushes it down
    // another 22 + 6 = 28.
    int top = 2 * MARGIN + ROW_HEIGHT;
    if (IsNoticeShown()) {
        place(IDC_SIGNALS_NOTICE, MARGIN, top, client.right - 2 * MARGIN, NOTICE_HEIGHT);
        top += NOTICE_HEIGHT + MARGIN;
    }
    // The plot is kept at least 1x1 even when the window is tiny.
    place(IDC_SIGNALS_PLOT, MARGIN, top, std::max<int>(client.right - 2 * MARGIN, 1),
          std::max<int>(client.bottom - top - MARGIN, 1));
}

void SignalsWindow::OnCommand(int control, int notification)
{
    if (control == IDC_SIGNALS_SPAN && notification == CBN_SELCHANGE) {
        const LRESULT index = SendDlgItemMessageW(m_window, IDC_SIGNALS_SPAN, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives -1 when nothing is selected; that, and any index past the table, is
        // ignored.
        if (index < 0 || index >= static_cast<LRESULT>(SPAN_CHOICES.size())) return;
        m_core.SetSpanMs(SPAN_CHOICES[static_cast<std::size_t>(index)].ms);
    } else if (control == IDC_SIGNALS_PAUSE && notification == BN_CLICKED) {
        // BS_AUTOCHECKBOX toggles the button itself, so its state after the click is the new
        // paused state.
        m_core.SetPaused(IsDlgButtonChecked(m_window, IDC_SIGNALS_PAUSE) == BST_CHECKED);
    } else if (control == IDC_SIGNALS_EXPORT_SAMPLES && notification == BN_CLICKED) {
        OnExportSamples();
        // Exports leave the plot as it was, so they return before the repaint.
        return;
    } else if (control == IDC_SIGNALS_EXPORT_PNG && notification == BN_CLICKED) {
        OnExportPng();
        return;
    } else {
        return;
    }
    // Span and pause changes repaint the whole plot.
    InvalidateRect(m_plot, nullptr, FALSE);
}

// --- Samples, polling, placing ------------------------------------------------------

void SignalsWindow::ShowBeside(HWND owner)
{
    constexpr int gap = 8;
    RECT own{}, frame{};
    GetWindowRect(m_window, &own);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // Placement needs both the owner's rectangle and its monitor's work area; without either, the
    // window shows where it already is.
    if (owner != nullptr && GetWindowRect(owner, &frame) &&
        GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const int width = own.right - own.left, height = own.bottom - own.top;
        const RECT& work = monitor.rcWork;
        // Either side needs the owner's top, and the window's full height below it, to lie inside
        // the work area.
        const bool fitsDown = frame.top >= work.top && frame.top + height <= work.bottom;
        // The right side is tried first, then the left; if neither fits, the position is kept.
        // Example: owner right edge 1000, window 744 wide, work right edge 1920: 1000 + 8 + 744 =
        // 1752 fits, so x = 1008.
        if (fitsDown && frame.right + gap + width <= work.right) {
            SetWindowPos(m_window, nullptr, frame.right + gap, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (fitsDown && frame.left - gap - width >= work.left) {
            SetWindowPos(m_window, nullptr, frame.left - gap - width, frame.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ShowWindow(m_window, SW_SHOW);
}

void SignalsWindow::AddStateRead(const StateReply& state)
{
    // GetTickCount64 is unsigned; the elapsed milliseconds since construction become the signed
    // time the history stores.
    AddSample(static_cast<std::int64_t>(GetTickCount64() - m_startMs), state);
}

void SignalsWindow::AddSample(std::int64_t timeMs, const StateReply& state)
{
    m_history.Add({timeMs, state});
    if (!m_traces) {
        // Nothing drawn yet: the first paint draws it all.
        InvalidateRect(m_plot, nullptr, FALSE);
        return;
    }
    // Incremental path: the core draws the new sample into the traces picture and reports which
    // parts of the plot changed.
    GdiPlotPainter traces(m_traces->Dc(), m_traces->Width(), m_traces->Height());
    const PlotDamage damage = m_core.SampleAdded(traces);
    // The core may report the whole plot, rectangles, or both; each is invalidated in plot client
    // coordinates.
    if (damage.whole) InvalidateRect(m_plot, nullptr, FALSE);
    for (const PlotRect& rect : damage.rects) {
        const RECT area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
        InvalidateRect(m_plot, &area, FALSE);
    }
}

void SignalsWindow::SetPolling(bool polling)
{
    // The notice shows only while polling is off, and LayOut then reserves its row above the plot.
    ShowWindow(GetDlgItem(m_window, IDC_SIGNALS_NOTICE), polling ? SW_HIDE : SW_SHOW);
    LayOut();
}

bool SignalsWindow::IsNoticeShown() const
{
    // Reads the control's own WS_VISIBLE bit rather than calling IsWindowVisible, so the answer is
    // right even while the frame is hidden.
    return (GetWindowLongW(GetDlgItem(m_window, IDC_SIGNALS_NOTICE), GWL_STYLE) & WS_VISIBLE) != 0;
}

// --- Drawing ----------------------------------------------------------------------

void SignalsWindow::EnsureTraces()
{
    // The picture is reused while the core reports its traces current. Otherwise the traces are
    // redrawn, and the picture is replaced only when the traces rectangle changed size.
    if (m_core.TracesValid() && m_traces) return;
    const PlotRect rect = m_core.TracesRect();
    if (!m_traces || m_traces->Width() != rect.width || m_traces->Height() != rect.height) {
        m_traces = std::make_unique<DibPicture>(rect.width, rect.height);
    }
    // The font stays selected for the rebuild and is restored when the Selection is destroyed at
    // return.
    const Selection font(m_traces->Dc(), m_font.get());
    GdiPlotPainter traces(m_traces->Dc(), m_traces->Width(), m_traces->Height());
    m_core.RebuildTraces(traces);
}

void SignalsWindow::PaintPlot(HDC dc, const RECT& exposed)
{
    // EnsureTraces must run first, since it creates the m_traces that the BitBlt below reads.
    EnsureTraces();
    const PlotRect rect = m_core.TracesRect();
    // The traces go to the core's traces rectangle; the exposed rectangle does not limit this
    // copy.
    BitBlt(dc, rect.x, rect.y, rect.width, rect.height, m_traces->Dc(), 0, 0, SRCCOPY);
    const Selection font(dc, m_font.get());
    GdiPlotPainter window(dc, m_core.Width(), m_core.Height(), exposed);
    m_core.PaintAround(window);
}

std::unique_ptr<DibPicture> SignalsWindow::DrawPlot()
{
    auto picture = std::make_unique<DibPicture>(m_core.Width(), m_core.Height());
    // The picture is painted as if all of it were exposed.
    PaintPlot(picture->Dc(), RECT{0, 0, m_core.Width(), m_core.Height()});
    return picture;
}

// --- Exports ----------------------------------------------------------------------

bool SignalsWindow::ExportSamples(const std::wstring& path, std::string* error) const
{
    // The export is chosen from the path in UTF-8; a null result is reported as
    // UNKNOWN_EXPORT_NAME_TEXT.
    const std::optional<std::string> bytes =
        ExportSamplesNamed(m_history, pinvale::text::Utf8FromUtf16(path).value_or(std::string()));
    if (!bytes) {
        // `error` may be null, in which case only false is returned.
        if (error) *error = UNKNOWN_EXPORT_NAME_TEXT;
        return false;
    }
    return WriteWholeFile(path, *bytes, error);
}

bool SignalsWindow::ExportPng(const std::wstring& path, std::string* error)
{
    // The picture lives only until the encode finishes.
    return WritePngFile(path, *DrawPlot(), error);
}

void SignalsWindow::OnExportSamples()
{
    // The filter is pairs of NUL-terminated strings closed by an extra NUL; "csv" is added only
    // when the chosen name has no extension.
    const std::wstring path = m_choosePath(
        m_window, L"CSV files (*.csv)\0*.csv\0Value change dumps (*.vcd)\0*.vcd\0sigrok sessions (*.sr)\0*.sr\0", L"csv");
    std::string error;
    // An empty path means the user cancelled, so nothing is written or reported.
    if (!path.empty() && !ExportSamples(path, &error)) ReportExportError(path, error);
}

void SignalsWindow::OnExportPng()
{
    const std::wstring path = m_choosePath(m_window, L"PNG images (*.png)\0*.png\0", L"png");
    std::string error;
    if (!path.empty() && !ExportPng(path, &error)) ReportExportError(path, error);
}

void SignalsWindow::ReportExportError(const std::wstring& path, const std::string& error)
{
    wchar_t title[128] = L"";
    // The message box borrows the window's title, cut to 127 characters.
    GetWindowTextW(m_window, title, 128);
    const std::wstring text = L"Could not write " + path + L": " + Wide(error);
    MessageBoxW(m_window, text.c_str(), title, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace pinvale::console::win32
