// The Qt dialog's window menu on Windows: the text of a string resource,
// appending an entry (the signals window's, then About) and recognising
// WM_SYSCOMMAND among Qt's native events. Kept apart because <windows.h>
// defines macros (IDOK, IDCANCEL) that clash with the console's own names.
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
