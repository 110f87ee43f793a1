// The signals window: the lines and analog values over time, fed by the main
// dialog's own state reads (Read Data and Auto Polling), so it makes no
// transfer of its own. A span from 5 s to 10 min, a pause that freezes the view
// while sampling goes on, export of the samples (CSV, a value change dump or a
// sigrok session) and of the view as PNG.
#pragma once

#include "SignalHistory.h"

#include <QElapsedTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace pinvale::console {
class SignalPlot;
}

class CSignalsWnd : public QWidget {
    Q_OBJECT

public:
    // Asks for the path to save to; empty when the user cancelled.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;

    explicit CSignalsWnd(QWidget* owner = nullptr);

    // Shows the window to the right of `owner`, or to its left, where the
    // screen has room for it; else wherever the platform puts it.
    void ShowBeside(const QWidget& owner);

    // A state read of the dialog, stamped with the time since sampling began.
    void AddStateRead(const pinvale::StateReply& state);
    // A sample with a time of the caller's.
    void AddSample(std::int64_t timeMs, const pinvale::StateReply& state);
    // Whether Auto Polling is on; when it is off the window says so.
    void SetPolling(bool polling);
    bool IsNoticeShown() const;

    void SetSpanMs(std::int64_t spanMs);
    std::int64_t SpanMs() const;
    void SetPaused(bool paused);
    bool IsPaused() const;

    // Each returns false and puts the reason in `error` when the file could
    // not be written; nothing half-written is left behind by the samples'
    // export, which writes the format the name's extension asks for (.csv,
    // .vcd, .sr) and refuses any other name.
    bool ExportSamples(const QString& path, QString* error) const;
    bool ExportPng(const QString& path, QString* error) const;

    const pinvale::console::SignalHistory& History() const { return m_history; }
    pinvale::console::SignalPlot* Plot() const { return m_plot; }
    void SetSavePathChooser(SavePathChooser chooser) { m_choosePath = std::move(chooser); }

private:
    QWidget* BuildToolbar();
    void OnExportSamples();
    void OnExportPng();
    void ReportExportError(const QString& error);

    pinvale::console::SignalHistory m_history;
    QElapsedTimer m_clock;
    QComboBox* m_span = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_notice = nullptr;
    pinvale::console::SignalPlot* m_plot = nullptr;
    SavePathChooser m_choosePath;
};
