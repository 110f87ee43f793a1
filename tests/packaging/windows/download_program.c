/* A C program built from the unpacked Windows download alone: its headers and
 * one of its import libraries (MinGW's libNAME.dll.a or MSVC's NAME.lib).
 * It prints the loaded library's version, the number of devices and, when a
 * device opens, its ID and firmware version; scripts/stages/35-windows-download.sh
 * compares the lines with what the DLL it runs against must answer. */
#include <pinvale.h>
#include <stdio.h>

int main(void)
{
    printf("library %s headers %s\n", pinvale_library_version(), PINVALE_VERSION_STRING);
    struct pinvale_device_info* list = NULL;
    int count = pinvale_list_devices(&list);
    if (count < 0) {
        fprintf(stderr, "list: %s: %s\n", pinvale_error_name(count), pinvale_last_error(NULL));
        return 1;
    }
    printf("devices %d\n", count);
    pinvale_free_device_list(list);

    pinvale_device* device = NULL;
    int result = pinvale_open(PINVALE_ANY_ID, &device);
    if (result != PINVALE_SUCCESS) {
        printf("open %s\n", pinvale_error_name(result));
        return 0;
    }
    int id = pinvale_read_id(device);
    int version = pinvale_read_version(device);
    pinvale_close(device);
    if (id < 0 || version < 0) {
        fprintf(stderr, "read: %s / %s\n", pinvale_error_name(id), pinvale_error_name(version));
        return 1;
    }
    printf("id %d version %d\n", id, version);
    return 0;
}
