// TestMorvikPinvale on Windows: the bench console on the machine's HID devices.
#include "ConsoleDialog.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    return pinvale::console::win32::RunConsoleProgram(instance);
}
