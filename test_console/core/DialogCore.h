// The console's main dialog without a toolkit: the device object, the ID
// field's value, every button's handler, the message map, the read-mode table,
// Auto Polling, the benchmarks, the fuse reset, the rules of OK, Escape and
// close, and the system menu's About command. It reaches the controls only by
// number through a DialogView.
#pragma once

#include "MorvikPinvale.h"
#include "Throughput.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pinvale::console {

// A file named here gets a trace of each fuse reset's line levels (a value
// change dump, as pinvale fuse-reset --trace writes).
inline constexpr char FUSE_RESET_TRACE_VARIABLE[] = "PINVALE_HVSP_TRACE";

class DialogView;

class DialogCore {
public:
    using Handler = void (DialogCore::*)();
    // One entry per button: a click of `control` runs `handler`.
    struct MessageMapEntry {
        int control;
        Handler handler;
    };
    static std::span<const MessageMapEntry> MessageMap();

    // The clock read around benchmarks, in nanoseconds.
    using TickCounter = throughput::Clock;

    // `view` must outlive the core; its controls must exist before OnInitDialog.
    explicit DialogCore(DialogView& view);
    ~DialogCore();
    DialogCore(const DialogCore&) = delete;
    DialogCore& operator=(const DialogCore&) = delete;

    // --- What a view forwards -------------------------------------------------
    // Once, when the controls exist: fills the ID field, focuses Initialize.
    void OnInitDialog();
    // A click of a button, check box or radio button (after the toolkit has
    // changed its check state), and IDOK (Exit, or Enter where no push button
    // has the focus) and IDCANCEL (Escape, the window's close). Numbers that
    // route nowhere do nothing.
    void OnCommand(int control);
    // A tick of the timer that StartTimer started.
    void OnTimer();
    // A system command (window menu, or its stand-ins): About shows the About
    // box, close runs IDCANCEL. False when the command is not the core's, so
    // the view gives it its default processing.
    bool OnSysCommand(std::uint32_t command);
    // The dialog ended by a way the core did not see (the window destroyed):
    // stops polling. Harmless after EndDialog.
    void OnDialogEnded();

    // --- The dialog's data exchange --------------------------------------------
    // Moves the ID field to IdValue() (save) or IdValue() into the field (load);
    // a save that fails has shown its warning and focused and selected the field.
    bool UpdateData(bool saveAndValidate);

    // --- State for views and tests ---------------------------------------------
    std::int32_t IdValue() const { return m_ID; }
    const CMorvikPinvale& Device() const { return m_Device; }
    bool IsPolling() const { return m_bPolling; }
    void SetTickCounter(TickCounter counter) { m_tickCounter = std::move(counter); }

private:
    static const MessageMapEntry s_messageMap[13];

    void OnOK();
    void OnCancel();
    void EndDialog(int result);
    void StopPolling();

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

    // The line byte of one row of check boxes (directions or output levels).
    enum class PortRow { Direction, Output };
    std::uint8_t ReadRow(PortRow row) const;
    void ShowInputBits(std::uint8_t lineBits);
    // A value request (set, then get into the same buffer) shown in decimal
    // when the get succeeded.
    void ReadValueInto(std::uint8_t command, int textControl);
    std::vector<std::uint8_t> NewReport() const;

    DialogView& m_view;
    CMorvikPinvale m_Device;
    std::int32_t m_ID = 0;
    bool m_bPolling = false;
    TickCounter m_tickCounter;
};

} // namespace pinvale::console
