/* The C interface of MorvikPinvale.dll (the test build that expects Wine's
 * manufacturer string "hidraw") called from a C99 program built by the MinGW C
 * compiler, under Wine inside the VM: the unchanged Windows backend through
 * Wine's SetupAPI, HID.DLL and winebus to virtual Pinvale devices on the real
 * kernel.
 *
 * Usage: wine_e2e_c_interface IMPOSTOR_ID ID:VERSION...
 *   ID:VERSION   one per Pinvale device plugged (their IDs differ)
 *   IMPOSTOR_ID  the ID of the plugged devices that are not Pinvales (another
 *                product string or product ID): no open by that ID may succeed
 * Checks that the list shows exactly the plugged Pinvales with their IDs,
 * versions, report length 9 and a HID device interface path; that each listed
 * path opens the device of that ID and an open by the ID opens the same path;
 * and that every HID interface Wine lists besides them (its own mouse and
 * keyboard, the impostors) and a made-up path are refused with
 * PINVALE_ERROR_NOT_FOUND and a detail that names the path. Exit status 0
 * when every check held. */
#include "pinvale.h"

#include <windows.h>
#include <setupapi.h>
#include <hidsdi.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#define MAX_DEVICES 16
#define MAX_PATH_TEXT 512
/* What a Pinvale's device interface path starts with (letter case aside). */
#define PINVALE_PATH_START "\\\\?\\hid#vid_16c0&pid_05df"
/* A path of the same form that no device has. */
#define MADE_UP_PATH "\\\\?\\hid#vid_16c0&pid_05df&mi_00#ffff&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}"
/* Wine takes an unplugged device off its lists a moment after udevd tells it. */
#define SETTLE_MILLISECONDS 20000

static int failures = 0;

static void check(int ok, const char* what, const char* about, int line)
{
    if (ok) return;
    ++failures;
    fprintf(stderr, "line %d: check failed: %s [%s]\n", line, what, about);
}
#define CHECK(condition, about) check((condition) != 0, #condition, (about), __LINE__)

struct expected_device {
    int id;
    int version;
    int listed;
};

static int starts_with_ignoring_case(const char* text, const char* start)
{
    for (; *start != '\0'; ++text, ++start)
        if (tolower((unsigned char)*text) != tolower((unsigned char)*start)) return 0;
    return 1;
}

static void print_list(const struct pinvale_device_info* list, int count)
{
    int i;
    printf("the list has %d entries:\n", count);
    for (i = 0; i < count; ++i)
        printf("  %s  ID %d  version %d  report %d  %s %s\n", list[i].path, list[i].id, list[i].version,
               list[i].report_length, pinvale_error_name(list[i].open_error), list[i].error_detail);
}

/* Lists until the list has `wanted` entries that all opened, or the time is up:
 * devices unplugged just before may still be on Wine's list. */
static int settled_list(int wanted, struct pinvale_device_info** list)
{
    const DWORD started = GetTickCount();
    for (;;) {
        int count = pinvale_list_devices(list);
        int opened = 0;
        int i;
        for (i = 0; i < count; ++i) opened += (*list)[i].open_error == PINVALE_SUCCESS;
        if ((count == wanted && opened == count) || GetTickCount() - started >= SETTLE_MILLISECONDS) return count;
        pinvale_free_device_list(*list);
        Sleep(100);
    }
}

static void check_entry(const struct pinvale_device_info* entry, struct expected_device* expected, int expected_count)
{
    int i;
    int known = 0;
    CHECK(entry->open_error == PINVALE_SUCCESS, entry->path);
    CHECK(entry->report_length == 9, entry->path);
    CHECK(starts_with_ignoring_case(entry->path, PINVALE_PATH_START), entry->path);
    for (i = 0; i < expected_count; ++i) {
        if (expected[i].id != entry->id) continue;
        known = 1;
        CHECK(expected[i].version == entry->version, entry->path);
        CHECK(expected[i].listed++ == 0, entry->path); /* listed once */
    }
    CHECK(known, entry->path);
}

/* The listed path reaches the listed device, and an open by its ID the same path. */
static void check_opening(const struct pinvale_device_info* entry)
{
    pinvale_device* device = NULL;
    int result = pinvale_open_path(entry->path, &device);
    CHECK(result == PINVALE_SUCCESS, pinvale_last_error(NULL));
    if (device != NULL) {
        CHECK(strcmp(pinvale_device_path(device), entry->path) == 0, entry->path);
        CHECK(pinvale_report_length(device) == 9, entry->path);
        CHECK(pinvale_read_id(device) == entry->id, entry->path);
        CHECK(pinvale_read_version(device) == entry->version, entry->path);
        pinvale_close(device);
    }
    device = NULL;
    result = pinvale_open(entry->id, &device);
    CHECK(result == PINVALE_SUCCESS, pinvale_last_error(NULL));
    if (device != NULL) CHECK(strcmp(pinvale_device_path(device), entry->path) == 0, entry->path);
    pinvale_close(device);
}

static void check_refused(const char* path)
{
    pinvale_device* device = NULL;
    const int result = pinvale_open_path(path, &device);
    CHECK(result == PINVALE_ERROR_NOT_FOUND, pinvale_error_name(result));
    CHECK(device == NULL, path);
    CHECK(strstr(pinvale_last_error(NULL), path) != NULL, pinvale_last_error(NULL));
    printf("refused: %s: %s\n", pinvale_error_name(result), pinvale_last_error(NULL));
    pinvale_close(device);
}

static int is_listed(const char* path, const struct pinvale_device_info* list, int count)
{
    int i;
    for (i = 0; i < count; ++i)
        if (strcmp(list[i].path, path) == 0) return 1;
    return 0;
}

/* Every HID interface Wine lists that the Pinvale list does not show must be
 * refused; among them must be one of Wine's own devices and one with the
 * Pinvale's USB IDs (the impostor with another product string). */
static void check_other_interfaces(const struct pinvale_device_info* list, int count)
{
    GUID guid;
    HDEVINFO set;
    SP_DEVICE_INTERFACE_DATA record;
    DWORD index;
    int foreign = 0;
    int pinvale_ids = 0;
    HidD_GetHidGuid(&guid);
    set = SetupDiGetClassDevsA(&guid, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    CHECK(set != INVALID_HANDLE_VALUE, "SetupDiGetClassDevs");
    if (set == INVALID_HANDLE_VALUE) return;
    record.cbSize = sizeof record;
    for (index = 0; SetupDiEnumDeviceInterfaces(set, NULL, &guid, index, &record); ++index) {
        /* DWORDs keep the record's size field aligned. */
        DWORD buffer[(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + MAX_PATH_TEXT) / sizeof(DWORD)];
        SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail = (SP_DEVICE_INTERFACE_DETAIL_DATA_A*)buffer;
        detail->cbSize = sizeof *detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &record, detail, sizeof buffer, NULL, NULL)) {
            CHECK(0, "SetupDiGetDeviceInterfaceDetail");
            continue;
        }
        if (is_listed(detail->DevicePath, list, count)) continue;
        pinvale_ids += starts_with_ignoring_case(detail->DevicePath, PINVALE_PATH_START);
        foreign += !starts_with_ignoring_case(detail->DevicePath, "\\\\?\\hid#vid_16c0");
        check_refused(detail->DevicePath);
    }
    SetupDiDestroyDeviceInfoList(set);
    CHECK(foreign > 0, "Wine's own HID devices are listed");
    CHECK(pinvale_ids > 0, "the impostor with the Pinvale's USB IDs is listed");
}

static int parse_devices(int argc, char** argv, struct expected_device* expected)
{
    int i;
    for (i = 0; i < argc && i < MAX_DEVICES; ++i) {
        expected[i].listed = 0;
        if (sscanf(argv[i], "%d:%d", &expected[i].id, &expected[i].version) != 2) return -1;
    }
    return i == argc ? argc : -1;
}

int main(int argc, char** argv)
{
    struct expected_device expected[MAX_DEVICES];
    struct pinvale_device_info* list = NULL;
    pinvale_device* device = NULL;
    const int expected_count = argc > 2 ? parse_devices(argc - 2, argv + 2, expected) : -1;
    int impostor_id = -1;
    DWORD started;
    int count;
    int i;
    if (argc > 1 && sscanf(argv[1], "%d", &impostor_id) != 1) impostor_id = -1;
    if (expected_count < 1 || impostor_id < 0 || impostor_id > 254) {
        fprintf(stderr, "usage: %s IMPOSTOR_ID ID:VERSION...\n", argv[0]);
        return 2;
    }
    started = GetTickCount();
    count = settled_list(expected_count, &list);
    printf("listed in %lu ms\n", (unsigned long)(GetTickCount() - started));
    print_list(list, count);
    CHECK(count == expected_count, "the list shows every plugged Pinvale and nothing else");
    for (i = 0; i < count; ++i) check_entry(&list[i], expected, expected_count);
    for (i = 0; i < expected_count; ++i) CHECK(expected[i].listed == 1, argv[i + 2]);
    for (i = 0; i < count; ++i) check_opening(&list[i]);
    if (count > 0) {
        /* Any ID opens the first device of the list. */
        CHECK(pinvale_open(PINVALE_ANY_ID, &device) == PINVALE_SUCCESS, pinvale_last_error(NULL));
        if (device != NULL) CHECK(strcmp(pinvale_device_path(device), list[0].path) == 0, list[0].path);
        pinvale_close(device);
        device = NULL;
    }
    CHECK(pinvale_open(impostor_id, &device) == PINVALE_ERROR_NOT_FOUND, "an impostor's ID opens nothing");
    CHECK(pinvale_last_error(NULL)[0] != '\0', "the failed open says why");
    pinvale_close(device);
    check_other_interfaces(list, count);
    check_refused(MADE_UP_PATH);
    pinvale_free_device_list(list);
    if (failures == 0)
        printf("C interface under Wine: %d devices listed and opened in %lu ms, every check held\n", count,
               (unsigned long)(GetTickCount() - started));
    return failures == 0 ? 0 : 1;
}
