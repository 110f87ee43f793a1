// Helper of WindowsBackendTest: opens the path given, takes its exchange lock
// and waits, never giving it back, until the test ends the process the way a
// crash or the task manager would. Exits 1 when it cannot take the lock.
#include "HidPlatform.h"

#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    pinvale::hid::Handle handle = pinvale::hid::Open(argv[1]);
    if (handle == nullptr || !pinvale::hid::LockExchange(handle)) return 1;
    Sleep(INFINITE);
}
