// The signals window on Windows: the plot of SignalPlotCore drawn with GDI,
// fed by the main dialog's own state reads, with a span chooser, Pause and
// the exports (samples by the name's extension, the view as PNG through the
// Windows Imaging Component). A top-level window owned by the dialog, so the
// dialog's message loop runs it while Auto Polling ticks. Its controls are
// known by number, as the dialog's are.
#pragma once

#include "GdiHandles.h"
#include "SignalPlotCore.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pinvale::console::win32 {

// The window's controls.
inline constexpr int IDC_SIGNALS_SPAN = 1001;
inline constexpr int IDC_SIGNALS_PAUSE = 1002;
inline constexpr int IDC_SIGNALS_EXPORT_SAMPLES = 1003;
inline constexpr int IDC_SIGNALS_EXPORT_PNG = 1004;
inline constexpr int IDC_SIGNALS_NOTICE = 1005;
inline constexpr int IDC_SIGNALS_PLOT = 1006;
inline constexpr int IDC_SIGNALS_SPAN_LABEL = 1007;

inline constexpr wchar_t SIGNALS_WINDOW_CLASS[] = L"PinvaleSignals";

class SignalsWindow {
public:
    // Asks for the path to save to; empty when the user cancelled.
    using SavePathChooser = std::function<std::wstring(HWND owner, const wchar_t* filter, const wchar_t* extension)>;

    // Created hidden; `owner` may be null.
    SignalsWindow(HINSTANCE instance, HWND owner);
    ~SignalsWindow();
    SignalsWindow(const SignalsWindow&) = delete;
    SignalsWindow& operator=(const SignalsWindow&) = delete;

    HWND Window() const { return m_window; }
    // Shows the window to the right of `owner`, or to its left, where the
    // work area has room for it.
    void ShowBeside(HWND owner);

    // A state read of the dialog, stamped with the time since the window opened.
    void AddStateRead(const StateReply& state);
    // A sample with a time of the caller's.
    void AddSample(std::int64_t timeMs, const StateReply& state);
    // Whether Auto Polling is on; when it is off the window says so.
    void SetPolling(bool polling);
    bool IsNoticeShown() const;

    std::int64_t SpanMs() const { return m_core.SpanMs(); }
    bool IsPaused() const { return m_core.IsPaused(); }
    const SignalPlotCore& Plot() const { return m_core; }
    const SignalHistory& History() const { return m_history; }

    // Each returns false and puts the reason in `error` when the file could
    // not be written; a failure leaves any earlier file of that name as it was.
    bool ExportSamples(const std::wstring& path, std::string* error) const;
    bool ExportPng(const std::wstring& path, std::string* error);
    // The plot as the window shows it, drawn into a picture in memory.
    std::unique_ptr<DibPicture> DrawPlot();

    void SetSavePathChooser(SavePathChooser chooser) { m_choosePath = std::move(chooser); }

private:
    static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PlotProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnFrameMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void LayOut();
    void OnCommand(int control, int notification);
    void PaintPlot(HDC dc, const RECT& exposed);
    void EnsureTraces();
    void OnExportSamples();
    void OnExportPng();
    void ReportExportError(const std::wstring& path, const std::string& error);

    HINSTANCE m_instance;
    HWND m_window = nullptr;
    HWND m_plot = nullptr;
    GdiObject<HFONT> m_font;
    SignalHistory m_history;
    SignalPlotCore m_core{m_history};
    std::unique_ptr<DibPicture> m_traces;
    ULONGLONG m_startMs;
    SavePathChooser m_choosePath;
};

} // namespace pinvale::console::win32
