// The console's main dialog in Qt: the controls built from the template and
// reached by number, one DialogCore that holds the behaviour, and what only
// this toolkit has (the context menu and F1 in place of the window menu on
// Linux, the signals window).
#pragma once

#include "DialogCore.h"
#include "DialogView.h"

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <map>

class CSignalsWnd;

class CTestMorvikPinvaleDlg : public QDialog, private pinvale::console::DialogView {
    Q_OBJECT

public:
    using TickCounter = pinvale::console::DialogCore::TickCounter;

    CTestMorvikPinvaleDlg();
    ~CTestMorvikPinvaleDlg() override;
    CTestMorvikPinvaleDlg(const CTestMorvikPinvaleDlg&) = delete;
    CTestMorvikPinvaleDlg& operator=(const CTestMorvikPinvaleDlg&) = delete;

    // The control with this number, or null.
    QWidget* GetDlgItem(int number) const;
    // A system command, as the window menu (or F1 and the context menu) sends it.
    void OnSysCommand(std::uint32_t command);

    void SetTickCounter(TickCounter counter) { m_core.SetTickCounter(std::move(counter)); }
    std::int32_t IdValue() const { return m_core.IdValue(); }
    const CMorvikPinvale& Device() const { return m_core.Device(); }
    bool IsPolling() const { return m_core.IsPolling(); }
    int PollingTimerId() const { return m_nTimer; }
    // The signals window once it has been opened, else null.
    CSignalsWnd* SignalsWindow() const { return m_signals; }

    // Escape and the window's close end the dialog through the core.
    void reject() override;
    void done(int result) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // DialogView
    std::string GetText(int control) const override;
    void SetText(int control, const std::string& text) override;
    bool IsChecked(int control) const override;
    void SetCheck(int control, bool checked) override;
    void Show(int control, bool shown) override;
    void FocusAndSelect(int control) override;
    void ShowWarning(const std::string& text) override;
    void ShowAbout() override;
    bool StartTimer(unsigned periodMs) override;
    void StopTimer() override;
    void EndDialog(int result) override;
    void StateRead(const pinvale::StateReply& state) override;
    void PollingChanged(bool polling) override;
    bool ShowSignals() override;

    void RouteCommands();
    void AddShortcuts();
    void OpenSignalsWindow();
    // The control `number` as a `Widget`; stops the program when the dialog
    // has no such control.
    template <typename Widget>
    Widget& Control(int number) const;

    QIcon m_icon;
    std::map<int, QWidget*> m_controls;
    int m_nTimer = 0;
    // A child window (so it takes input while the dialog runs modally), made
    // at its first opening and deleted with the dialog.
    CSignalsWnd* m_signals = nullptr;
    // Last: it goes first, while the controls and the timer still exist.
    pinvale::console::DialogCore m_core{*this};
};
