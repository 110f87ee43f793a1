// The console's main dialog: every control of the bench, the one device
// object, and one handler per button routed by the message map.
#pragma once

#include "MorvikPinvale.h"
#include "Throughput.h"

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

class CSignalsWnd;

class CTestMorvikPinvaleDlg : public QDialog {
    Q_OBJECT

public:
    using Handler = void (CTestMorvikPinvaleDlg::*)();
    // One entry per button: a click of `control` runs `handler`.
    struct MessageMapEntry {
        int control;
        Handler handler;
    };
    static std::span<const MessageMapEntry> MessageMap();

    // The clock read around benchmarks, in nanoseconds.
    using TickCounter = pinvale::throughput::Clock;

    CTestMorvikPinvaleDlg();
    ~CTestMorvikPinvaleDlg() override;
    CTestMorvikPinvaleDlg(const CTestMorvikPinvaleDlg&) = delete;
    CTestMorvikPinvaleDlg& operator=(const CTestMorvikPinvaleDlg&) = delete;

    // The control with this number, or null.
    QWidget* GetDlgItem(int number) const;
    // Moves the ID field to m_ID (save) or m_ID into the field (load); a save
    // that fails has shown its warning box and refocused the field.
    bool UpdateData(bool saveAndValidate);
    // A system command, as the window menu (or F1 and the context menu) sends it.
    void OnSysCommand(std::uint32_t command);

    void SetTickCounter(TickCounter counter) { m_tickCounter = std::move(counter); }
    std::int32_t IdValue() const { return m_ID; }
    const CMorvikPinvale& Device() const { return m_Device; }
    bool IsPolling() const { return m_bPolling; }
    int PollingTimerId() const { return static_cast<int>(m_nTimer); }
    // The signals window once it has been opened, else null.
    CSignalsWnd* SignalsWindow() const { return m_signals; }

    void done(int result) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
#if defined(_WIN32)
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

private:
    static const MessageMapEntry s_messageMap[13];

    void OnInitDialog();
    void RouteCommands();
    void OnCommand(int control);
    void OnOK();
    void OnTimer(quintptr timerId);

    void OnBnClickedInitialize();
    void OnBnClickedUninitialize();
    void OnBnClickedReadVersion();
    void OnBnClickedReadId();
    void OnBnClickedWriteId();
    void OnBnClickedSetReadMode();
    void OnBnClickedSetDirection();
    void OnBnClickedWriteData();
    void OnBnClickedReadData();
    void OnBnClickedBenchWrite();
    void OnBnClickedBenchRead();
    void OnBnClickedAutoPolling();
    void OnBnClickedResetFuse();
    void OpenSignalsWindow();

    // The control `number` as a `Widget`; stops the program when the dialog
    // has no such control.
    template <typename Widget>
    Widget& Control(int number) const;
    // Reaching controls by number.
    void SetControlText(int control, const QString& text);
    bool IsChecked(int control) const;
    void SetCheck(int control, bool checked);
    void ShowControl(int control, bool shown);
    std::uint8_t ReadRow(int pb5, int pb4, int pb3, int pb0) const;
    void ShowInputBits(std::uint8_t lineBits);
    // A value request (set, then get into the same buffer) shown with "%d"
    // when the get succeeded.
    void ReadValueInto(std::uint8_t command, int textControl);
    void ShowWarning(const QString& text);
    std::vector<std::uint8_t> NewReport() const;

    QIcon m_hIcon;
    CMorvikPinvale m_Device;
    quintptr m_nTimer = 0;
    std::int32_t m_ID;

    std::map<int, QWidget*> m_controls;
    TickCounter m_tickCounter;
    bool m_bPolling = false;
    // A child window (so it takes input while the dialog runs modally), made
    // at its first opening and deleted with the dialog.
    CSignalsWnd* m_signals = nullptr;
#if defined(_WIN32)
    WId m_systemMenuWindow = 0;
#endif
};
