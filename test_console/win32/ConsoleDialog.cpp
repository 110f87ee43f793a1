#include "ConsoleDialog.h"

#include "DialogCore.h"
#include "DialogView.h"
#include "Resource.h"
#include "SignalsWindow.h"
#include "WindowRules.h"
#include "WindowsText.h"

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pinvale::console::win32 {
namespace {

// The one timer of the dialog: Auto Polling's.
constexpr UINT_PTR POLLING_TIMER = 1;

std::wstring Wide(const std::string& text)
{
    return text::Utf16FromUtf8(text).value_or(std::wstring());
}

// Centres a dialog that is opening, as the console's dialogs open: over its
// visible owner, or in the work area of its monitor when it has none.
void CentreDialog(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner != nullptr && (!IsWindowVisible(owner) || IsIconic(owner))) owner = nullptr;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : dialog, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const auto screen = [](const RECT& r) { return ScreenRect{r.left, r.top, r.right, r.bottom}; };
    RECT own{};
    RECT over = monitor.rcWork;
    if (!GetWindowRect(dialog, &own) || (owner != nullptr && !GetWindowRect(owner, &over))) return;
    const WindowOrigin at = CentredWindowOrigin(own.right - own.left, own.bottom - own.top, screen(over),
                                                screen(monitor.rcWork));
    SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK AboutBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        CentreDialog(box);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(box, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Keys that the dialog's modal loop would not route on its own. Ctrl+G: a
// modal dialog has no accelerator table, so a message filter of the thread
// sees the key first and sends the dialog the window menu's Signals command.
// Tab and the mnemonics of the signals window: it is not the dialog, so the
// loop's own dialog-message check passes over it.
class ModalLoopKeys {
public:
    ModalLoopKeys(HWND dialog, std::function<HWND()> signalsWindow)
        : m_dialog(dialog), m_signalsWindow(std::move(signalsWindow)),
          m_hook(SetWindowsHookExW(WH_MSGFILTER, &ModalLoopKeys::Filter, nullptr, GetCurrentThreadId()))
    {
        s_current = this;
    }
    ~ModalLoopKeys()
    {
        if (m_hook != nullptr) UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    ModalLoopKeys(const ModalLoopKeys&) = delete;
    ModalLoopKeys& operator=(const ModalLoopKeys&) = delete;

private:
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == MSGF_DIALOGBOX && s_current != nullptr && s_current->Handle(*reinterpret_cast<MSG*>(lParam)))
            return TRUE;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    bool Handle(MSG& msg)
    {
        if (msg.message == WM_KEYDOWN && msg.wParam == 'G' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
            PostMessageW(m_dialog, WM_SYSCOMMAND, IDM_SIGNALS, 0);
            return true;
        }
        // The dialog-message check calls this filter again: once is enough.
        if (m_checking) return false;
        HWND signals = m_signalsWindow();
        if (signals == nullptr || (msg.hwnd != signals && !IsChild(signals, msg.hwnd))) return false;
        m_checking = true;
        const bool handled = IsDialogMessageW(signals, &msg) != FALSE;
        m_checking = false;
        return handled;
    }

    HWND m_dialog;
    std::function<HWND()> m_signalsWindow;
    HHOOK m_hook;
    bool m_checking = false;
    // One dialog a thread runs at a time.
    static inline thread_local ModalLoopKeys* s_current = nullptr;
};

// The dialog window as the core's view. Every message that means something to
// the console goes to the core; the rest is the dialog manager's.
class ConsoleWindow final : public DialogView {
public:
    explicit ConsoleWindow(HINSTANCE instance)
        : m_instance(instance), m_hIcon(LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME))), m_core(*this)
    {
    }

    INT_PTR Run()
    {
        return DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr, &ConsoleWindow::Proc,
                               reinterpret_cast<LPARAM>(this));
    }

    std::string GetText(int control) const override
    {
        HWND item = GetDlgItem(m_window, control);
        if (item == nullptr) return {};
        std::wstring units(static_cast<std::size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
        const int length = GetWindowTextW(item, units.data(), static_cast<int>(units.size()));
        units.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return text::Utf8FromUtf16(units).value_or(std::string());
    }
    void SetText(int control, const std::string& text) override
    {
        SetDlgItemTextW(m_window, control, Wide(text).c_str());
    }
    bool IsChecked(int control) const override { return IsDlgButtonChecked(m_window, control) == BST_CHECKED; }
    void SetCheck(int control, bool checked) override
    {
        CheckDlgButton(m_window, control, checked ? BST_CHECKED : BST_UNCHECKED);
    }
    void Show(int control, bool shown) override
    {
        if (HWND item = GetDlgItem(m_window, control)) ShowWindow(item, shown ? SW_SHOW : SW_HIDE);
    }
    void FocusAndSelect(int control) override
    {
        // The dialog manager's own focus move, which also selects the whole
        // text of an edit box.
        if (HWND item = GetDlgItem(m_window, control))
            SendMessageW(m_window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item), TRUE);
    }
    void ShowWarning(const std::string& text) override
    {
        MessageBoxW(m_window, Wide(text).c_str(), Wide(APP_NAME).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    void ShowAbout() override
    {
        DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), m_window, AboutBoxProc, 0);
    }
    bool StartTimer(unsigned periodMs) override { return SetTimer(m_window, POLLING_TIMER, periodMs, nullptr) != 0; }
    void StopTimer() override { KillTimer(m_window, POLLING_TIMER); }
    void EndDialog(int result) override { ::EndDialog(m_window, result); }

    void StateRead(const StateReply& state) override
    {
        if (m_signals) m_signals->AddStateRead(state);
    }
    void PollingChanged(bool polling) override
    {
        if (m_signals) m_signals->SetPolling(polling);
    }
    bool ShowSignals() override
    {
        if (!m_signals) {
            m_signals = std::make_unique<SignalsWindow>(m_instance, m_window);
            m_signals->SetPolling(m_core.IsPolling());
            m_signals->ShowBeside(m_window);
        }
        ShowWindow(m_signals->Window(), SW_SHOW);
        SetForegroundWindow(m_signals->Window());
        return true;
    }

private:
    static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            auto* self = reinterpret_cast<ConsoleWindow*>(lParam);
            self->m_window = window;
            return self->OnInitDialog();
        }
        auto* self = reinterpret_cast<ConsoleWindow*>(GetWindowLongPtrW(window, DWLP_USER));
        return self != nullptr ? self->Handle(message, wParam) : FALSE;
    }

    INT_PTR Handle(UINT message, WPARAM wParam)
    {
        switch (message) {
        case WM_COMMAND:
            // Clicks, and the dialog manager's IDOK and IDCANCEL (Enter,
            // Escape, close); an edit box's notifications are not clicks.
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            m_core.OnCommand(LOWORD(wParam));
            return TRUE;
        case WM_TIMER:
            if (wParam != POLLING_TIMER) return FALSE;
            m_core.OnTimer();
            return TRUE;
        case WM_SYSCOMMAND:
            if (!m_core.OnSysCommand(static_cast<std::uint32_t>(wParam))) return FALSE;
            SetWindowLongPtrW(m_window, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_PAINT:
            if (!IsIconic(m_window)) return FALSE;
            PaintMinimised();
            return TRUE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_DESTROY:
            m_core.OnDialogEnded();
            m_signals.reset();
            m_keys.reset();
            return FALSE;
        default:
            return FALSE;
        }
    }

    BOOL OnInitDialog()
    {
        CentreDialog(m_window);
        AppendAboutEntry();
        m_keys = std::make_unique<ModalLoopKeys>(m_window,
                                                 [this] { return m_signals ? m_signals->Window() : nullptr; });
        SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
        m_core.OnInitDialog();
        // The core has put the focus where it belongs.
        return FALSE;
    }

    void AppendAboutEntry()
    {
        HMENU menu = GetSystemMenu(m_window, FALSE);
        if (menu == nullptr) return;
        // With a length of 0, LoadStringW hands out the resource's own text,
        // which is not NUL-terminated.
        const wchar_t* text = nullptr;
        const int length = LoadStringW(m_instance, IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&text), 0);
        if (length <= 0 || text == nullptr) return;
        const std::wstring entry(text, static_cast<std::size_t>(length));
        // The Signals entry, then About, each after a separator (the Qt
        // view's context menu has the same order).
        const std::wstring signals = Wide(std::string(SIGNALS_ENTRY_TEXT) + '\t' + SIGNALS_SHORTCUT);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_SIGNALS, signals.c_str());
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, entry.c_str());
    }

    void PaintMinimised()
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(m_window, &paint);
        SendMessageW(m_window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RECT client;
        GetClientRect(m_window, &client);
        const IconOrigin at = MinimisedIconOrigin(client.right - client.left, client.bottom - client.top,
                                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
        DrawIcon(dc, at.x, at.y, m_hIcon);
        EndPaint(m_window, &paint);
    }

    HINSTANCE m_instance;
    HICON m_hIcon;
    HWND m_window = nullptr;
    DialogCore m_core;
    std::unique_ptr<SignalsWindow> m_signals;
    std::unique_ptr<ModalLoopKeys> m_keys;
};

} // namespace

INT_PTR RunConsoleDialog(HINSTANCE instance)
{
    ConsoleWindow window(instance);
    return window.Run();
}

int RunConsoleProgram(HINSTANCE instance)
{
    // The dialog's controls are common controls (version 6, which the
    // manifest asks for).
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&classes);
    RunConsoleDialog(instance);
    return 0;
}

} // namespace pinvale::console::win32
