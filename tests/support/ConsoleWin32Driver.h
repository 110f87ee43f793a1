// The console's Win32 dialog in this process, on a thread of its own, driven
// from the test's thread as a user would drive it (Win32DialogDriver.h).
#pragma once

#include "ConsoleDialog.h"
#include "Win32DialogDriver.h"

#include <atomic>
#include <future>
#include <thread>

namespace console_test {

class ConsoleDriver : public DialogDriver {
public:
    ConsoleDriver()
    {
        std::promise<DWORD> threadId;
        std::future<DWORD> started = threadId.get_future();
        m_thread = std::thread([this, &threadId] {
            threadId.set_value(GetCurrentThreadId());
            m_result = pinvale::console::win32::RunConsoleDialog(GetModuleHandleW(nullptr));
            m_ended = true;
        });
        const DWORD thread = started.get();
        EXPECT_TRUE(FindDialog(thread, L"TestMorvikPinvale", std::chrono::seconds(10))) << "the dialog did not open";
        s_ticks = 0;
        s_dialog = Dialog();
        m_hook = SetWindowsHookExW(WH_GETMESSAGE, &ConsoleDriver::CountTicks, nullptr, thread);
    }
    // Ends a dialog that is still open, closing its boxes first, as Escape would.
    ~ConsoleDriver()
    {
        for (int attempt = 0; attempt < 100 && !m_ended; ++attempt) {
            if (HWND box = OwnedBox()) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(Dialog(), WM_COMMAND, IDCANCEL, 0);
            WaitFor([this] { return m_ended.load(); }, std::chrono::milliseconds(100));
        }
        if (m_hook != nullptr) UnhookWindowsHookEx(m_hook);
        if (m_ended) {
            m_thread.join();
        } else {
            ADD_FAILURE() << "the dialog would not end";
            m_thread.detach();
        }
    }
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    // Ticks of the dialog's timer that its thread took from its queue.
    static long Ticks() { return s_ticks; }

    bool Ended() const { return m_ended; }
    INT_PTR WaitForEnd()
    {
        EXPECT_TRUE(WaitFor([this] { return m_ended.load(); })) << "the dialog did not end";
        return m_result;
    }

private:
    static LRESULT CALLBACK CountTicks(int code, WPARAM removal, LPARAM message)
    {
        const MSG* msg = reinterpret_cast<const MSG*>(message);
        if (code == HC_ACTION && removal == PM_REMOVE && msg->message == WM_TIMER && msg->hwnd == s_dialog) ++s_ticks;
        return CallNextHookEx(nullptr, code, removal, message);
    }

    std::thread m_thread;
    HHOOK m_hook = nullptr;
    std::atomic<bool> m_ended{false};
    INT_PTR m_result = 0;
    static inline std::atomic<long> s_ticks{0};
    static inline std::atomic<HWND> s_dialog{nullptr};
};

} // namespace console_test
