/* A program compiled as MSVC compiles (clang in its MSVC mode) and linked by an
 * MSVC-style linker (lld-link) against the download's NAME.lib alone, without
 * any C runtime: it checks that pinvale.h compiles there and that the .lib
 * resolves the DLL's C functions for such a linker. Its exit code tells the
 * result: the number of devices listed, 100 when the loaded library's version
 * differs from the headers', 101 when the list fails. */
#include <pinvale.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

static int same_text(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void start(void)
{
    if (!same_text(pinvale_library_version(), PINVALE_VERSION_STRING))
        ExitProcess(100);
    struct pinvale_device_info* list = 0;
    int count = pinvale_list_devices(&list);
    pinvale_free_device_list(list);
    ExitProcess(count < 0 ? 101 : (unsigned int)count);
}
