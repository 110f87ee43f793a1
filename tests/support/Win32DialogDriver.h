// Drives a Win32 dialog that another thread (or process) runs, as a user
// would: by control number through the platform's messages. Handlers that
// open a modal box are started with a posted click, and the box is then
// answered as a user would answer it.
#pragma once

#include "WindowsText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

namespace console_test {

// Waits up to `limit` for `done` to hold; the dialog's thread does its own
// message work meanwhile.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(5);
    }
    return true;
}

inline std::string Utf8(const std::wstring& units)
{
    return pinvale::text::Utf8FromUtf16(units).value_or("<ill-formed>");
}

inline std::string WindowText(HWND window)
{
    std::wstring units(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    units.resize(static_cast<std::size_t>(GetWindowTextW(window, units.data(), static_cast<int>(units.size()))));
    return Utf8(units);
}

// What the user saw of a modal box.
struct SeenBox {
    std::string title;
    std::string text;  // its static texts, one per line (a message box has one)
};

class DialogDriver {
public:
    HWND Dialog() const { return m_dialog; }
    DWORD ThreadId() const { return m_threadId; }
    HWND Item(int control) const { return GetDlgItem(m_dialog, control); }

    // A click that returns once its handler has run; like a user, it cannot
    // click what is disabled or hidden.
    void Click(int control)
    {
        HWND item = Item(control);
        ASSERT_NE(item, nullptr) << control;
        ASSERT_TRUE(IsWindowEnabled(item) && IsWindowVisible(item)) << control;
        SendMessageW(item, BM_CLICK, 0, 0);
    }
    // A click whose handler opens a modal box: returns at once.
    void PostClick(int control)
    {
        PostMessageW(m_dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), reinterpret_cast<LPARAM>(Item(control)));
    }
    // Returns once every message sent or posted before has been handled.
    void Settle() const
    {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(m_dialog, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored);
    }

    std::string Text(int control) const
    {
        wchar_t units[512] = {};
        GetDlgItemTextW(m_dialog, control, units, 512);
        return Utf8(units);
    }
    void Type(int control, const std::string& text)
    {
        SetDlgItemTextW(m_dialog, control, pinvale::text::Utf16FromUtf8(text).value_or(L"").c_str());
    }
    bool Checked(int control) const { return IsDlgButtonChecked(m_dialog, control) == BST_CHECKED; }
    bool Shown(int control) const { return IsWindowVisible(Item(control)) != FALSE; }
    HWND Focus() const
    {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(m_threadId, &info) ? info.hwndFocus : nullptr;
    }

    // A modal box owned by the dialog, once it shows; null when none came.
    HWND WaitForBox(std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        HWND box = nullptr;
        WaitFor([&] { return (box = OwnedBox()) != nullptr; }, limit);
        return box;
    }
    // Waits for a modal box, notes what it shows and closes it with OK. An
    // empty title when none came.
    SeenBox AnswerBox(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        HWND box = WaitForBox(limit);
        if (box == nullptr) return {};
        SeenBox seen{WindowText(box), {}};
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t kind[16] = {};
            GetClassNameW(child, kind, 16);
            if (lstrcmpiW(kind, L"Static") != 0 || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) continue;
            if (!seen.text.empty()) seen.text += "\n";
            seen.text += WindowText(child);
        }
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        WaitFor([&] { return !IsWindow(box); });
        return seen;
    }

protected:
    // Waits for the thread's dialog with the given title.
    bool FindDialog(DWORD threadId, const wchar_t* title, std::chrono::milliseconds limit)
    {
        m_threadId = threadId;
        return WaitFor([&] { return (m_dialog = TopWindow(title)) != nullptr; }, limit);
    }
    HWND OwnedBox() const
    {
        Search search{nullptr, m_dialog, nullptr};
        EnumThreadWindows(m_threadId, &DialogDriver::Match, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

private:
    struct Search {
        const wchar_t* title;
        HWND owner;
        HWND found;
    };

    HWND TopWindow(const wchar_t* title) const
    {
        Search search{title, nullptr, nullptr};
        EnumThreadWindows(m_threadId, &DialogDriver::Match, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    static BOOL CALLBACK Match(HWND window, LPARAM parameter)
    {
        auto* search = reinterpret_cast<Search*>(parameter);
        wchar_t kind[16] = {};
        GetClassNameW(window, kind, 16);
        if (lstrcmpW(kind, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
        const bool wanted = search->owner != nullptr ? GetWindow(window, GW_OWNER) == search->owner
                                                     : WindowText(window) == Utf8(search->title);
        if (!wanted) return TRUE;
        search->found = window;
        return FALSE;
    }

    DWORD m_threadId = 0;
    HWND m_dialog = nullptr;
};

} // namespace console_test
