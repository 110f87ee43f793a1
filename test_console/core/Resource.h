// Numbers of the console's templates, string, icon, commands and controls.
// The templates themselves are data: resources/main_dialog.tsv and
// resources/about_dialog.tsv, which also number the controls.
#pragma once

// Dialog, control, string and icon numbers, the About entry's text and the
// icon sizes, generated from the templates and ConsoleResources.cmake.
#include "ConsoleResourceIds.h"

// The window menu's About command.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;
// The signals window's command, beside About in the window menu (the Qt
// view's context menu).
inline constexpr unsigned IDM_SIGNALS = 0x0030;
// Its entry's text, and the key that opens it from the dialog.
inline constexpr char SIGNALS_ENTRY_TEXT[] = "&Signals...";
inline constexpr char SIGNALS_SHORTCUT[] = "Ctrl+G";

// The program's name: title of the dialog and of its message boxes.
inline constexpr const char APP_NAME[] = "TestMorvikPinvale";
