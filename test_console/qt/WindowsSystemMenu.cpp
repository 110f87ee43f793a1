/*
 * Wraps the Win32 calls behind the Qt dialog's window menu. It reads a string resource of the
 * running module and appends a separator and a command entry to a window's system menu. It also
 * pulls the command out of a native WM_SYSCOMMAND message.
 */
#include "WindowsSystemMenu.h"

#include <windows.h>

#include <string>

QString LoadResourceString(unsigned id)
{
    // With a length of 0, LoadStringW hands out a read-only pointer to the
    // resource's text itself, which is not NUL-terminated.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? QString::fromWCharArray(text, length) : QString();
}

void AppendSystemMenuEntry(WId window, const QString& text, unsigned command)
{
    HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(window), FALSE);
    // Checked first, so an empty text adds no lone separator.
    if (menu == nullptr || text.isEmpty()) return;
    const std::wstring wide = text.toStdWString();
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), wide.c_str());
}

bool SystemCommandOf(const QByteArray& eventType, void* message, std::uint32_t* command)
{
    if (eventType != "windows_generic_MSG" || message == nullptr) return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_SYSCOMMAND) return false;
    *command = static_cast<std::uint32_t>(msg->wParam);
    return true;
}
