// The console's main dialog on Windows: the dialog core behind the platform's
// dialog manager, built from the resource script's templates.
#pragma once

#include <windows.h>

namespace pinvale::console::win32 {

// Shows the main dialog modally on the calling thread until it ends. Returns
// IDOK or IDCANCEL, or -1 when the dialog could not be created.
INT_PTR RunConsoleDialog(HINSTANCE instance);
// The whole program: registers the common controls, then runs the dialog.
// The program's exit status is 0 however the dialog ended.
int RunConsoleProgram(HINSTANCE instance);

} // namespace pinvale::console::win32
