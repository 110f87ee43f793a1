// The window's own system menu on Windows: appending the About entry and
// recognising WM_SYSCOMMAND. Kept apart because <windows.h> defines macros
// (IDOK, IDCANCEL) that clash with the console's own names.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstdint>

// A string resource of the program; empty when there is none.
QString LoadResourceString(unsigned id);
// Appends a separator and then `text` with `command` at the end of the
// system menu of `window`; nothing when it has none or `text` is empty.
void AppendSystemMenuEntry(WId window, const QString& text, unsigned command);
// True for a WM_SYSCOMMAND message, with its command in `command`.
bool SystemCommandOf(const QByteArray& eventType, void* message, std::uint32_t* command);
