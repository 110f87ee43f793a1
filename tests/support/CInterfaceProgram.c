/* A C99 program that uses every function of pinvale.h. The scene: three
 * Pinvale devices, two that open (ID 3 and ID 7) and one whose path is given
 * that may not be opened. Built against the simulated library it makes that
 * scene itself and also brings about the failures only a simulation can
 * (busy, unplugged, failing transfers, no memory, an unreadable device list,
 * a short report); against the real library the scene is attached beforehand
 * and the denied node's path is the first argument. Exit status 0 when every
 * check held. */
#include "pinvale.h"

#if defined(PINVALE_CHECK_SIMULATED)
#include "SimulatedBusControl.h"
#endif

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what, int line)
{
    if (ok) return;
    ++failures;
    fprintf(stderr, "line %d: check failed: %s (thread detail: '%s')\n", line, what, pinvale_last_error(NULL));
}
#define CHECK(condition) check((condition) != 0, #condition, __LINE__)

static void check_code(int got, int expected, const char* what, int line)
{
    if (got == expected) return;
    ++failures;
    fprintf(stderr, "line %d: %s gave %s (%d), expected %s\n", line, what, pinvale_error_name(got), got,
            pinvale_error_name(expected));
}
#define CHECK_CODE(call, expected) check_code((call), (expected), #call, __LINE__)

static const int ALL_CODES[] = {PINVALE_SUCCESS,         PINVALE_ERROR_NOT_FOUND,     PINVALE_ERROR_ACCESS,
                                PINVALE_ERROR_BUSY,      PINVALE_ERROR_NO_DEVICE,     PINVALE_ERROR_IO,
                                PINVALE_ERROR_INVALID_PARAM, PINVALE_ERROR_NO_MEM,    PINVALE_ERROR_SYSTEM,
                                PINVALE_ERROR_NOT_SUPPORTED};

static void check_names(void)
{
    size_t i;
    for (i = 0; i < sizeof ALL_CODES / sizeof ALL_CODES[0]; ++i) {
        CHECK(strcmp(pinvale_error_name(ALL_CODES[i]), "PINVALE_ERROR_UNKNOWN") != 0);
        CHECK(strcmp(pinvale_error_text(ALL_CODES[i]), "unknown error") != 0);
    }
    CHECK(strcmp(pinvale_error_name(-1000), "PINVALE_ERROR_UNKNOWN") == 0);
    CHECK(strcmp(pinvale_library_version(), PINVALE_VERSION_STRING) == 0);
}

/* The list shows all three, the denied one with its reason; the paths of the
 * devices with ID 3 and 7 go to paths[0] and paths[1]. */
static void check_list(const char* denied, char paths[2][256])
{
    struct pinvale_device_info* list = NULL;
    int count = pinvale_list_devices(&list);
    int i;
    CHECK(count == 3);
    for (i = 0; i < count; ++i) {
        const struct pinvale_device_info* entry = &list[i];
        if (strcmp(entry->path, denied) == 0) {
            CHECK_CODE(entry->open_error, PINVALE_ERROR_ACCESS);
            CHECK(entry->error_detail[0] != '\0');
            CHECK(entry->id == -1);
            continue;
        }
        CHECK_CODE(entry->open_error, PINVALE_SUCCESS);
        CHECK(entry->id == 3 || entry->id == 7);
        CHECK(entry->version >= 0 && entry->report_length >= 9);
        CHECK(entry->serial != NULL && entry->bus_location != NULL);
        if (entry->id == 3 || entry->id == 7) snprintf(paths[entry->id == 7], 256, "%s", entry->path);
    }
    pinvale_free_device_list(list);
}

static int transfers_seen = 0;

static void count_transfer(void* context, int kind, const unsigned char* report, int length, int result)
{
    (void)kind;
    (void)result;
    if (report != NULL && length >= 9) ++*(int*)context;
}

/* Every command on an open device, each checked by what the device answers. */
static void check_commands(pinvale_device* device)
{
    struct pinvale_state state;
    unsigned char report[64];
    int length = pinvale_report_length(device);
    int version;

    CHECK_CODE(pinvale_set_report_callback(device, count_transfer, &transfers_seen), PINVALE_SUCCESS);
    CHECK_CODE(pinvale_set_read_mode(device, PINVALE_MODE_D4A0), PINVALE_SUCCESS);
    CHECK_CODE(pinvale_set_direction(device, PINVALE_ALL_LINES), PINVALE_SUCCESS);
    CHECK_CODE(pinvale_write(device, PINVALE_LINE_PB5 | PINVALE_LINE_PB0, PINVALE_ALL_LINES), PINVALE_SUCCESS);
    CHECK_CODE(pinvale_write(device, 0, PINVALE_LINE_PB4), PINVALE_SUCCESS);
    CHECK_CODE(pinvale_read_state(device, &state), PINVALE_SUCCESS);
    CHECK(state.mode == PINVALE_MODE_D4A0);
    CHECK(state.lines == (PINVALE_LINE_PB5 | PINVALE_LINE_PB0));
    CHECK_CODE(pinvale_set_direction(device, 0), PINVALE_SUCCESS);

    CHECK_CODE(pinvale_write_id(device, 9), PINVALE_SUCCESS);
    CHECK(pinvale_read_id(device) == 9);
    CHECK_CODE(pinvale_write_id(device, 3), PINVALE_SUCCESS);
    CHECK(pinvale_read_id(device) == 3);
    version = pinvale_read_version(device);
    CHECK(version >= 0);

    CHECK(length >= 9 && length <= (int)sizeof report);
    if (length < 9 || length > (int)sizeof report) return;
    memset(report, 0, sizeof report);
    report[1] = 0x81; /* the version request: its reply comes with the next get */
    CHECK_CODE(pinvale_set_report(device, report, length), PINVALE_SUCCESS);
    memset(report, 0xEE, sizeof report);
    CHECK_CODE(pinvale_get_report(device, report, length), PINVALE_SUCCESS);
    CHECK(report[2] == version);
    CHECK_CODE(pinvale_get_report(device, report, length - 1), PINVALE_ERROR_INVALID_PARAM);
    CHECK(strstr(pinvale_last_error(device), "bytes") != NULL);
    /* mode, direction, two writes, state, direction, write ID and the value
     * requests (three of two transfers), the raw set and get */
    CHECK(transfers_seen == 16);
}

static void check_opening(const char* denied, char paths[2][256])
{
    pinvale_device* device = NULL;
    CHECK_CODE(pinvale_open_path(paths[1], &device), PINVALE_SUCCESS);
    CHECK(device != NULL && strcmp(pinvale_device_path(device), paths[1]) == 0);
    CHECK(device != NULL && pinvale_read_id(device) == 7);
    pinvale_close(device);

    CHECK_CODE(pinvale_open(3, &device), PINVALE_SUCCESS);
    CHECK(device != NULL && strcmp(pinvale_device_path(device), paths[0]) == 0);
    if (device != NULL) check_commands(device);
    pinvale_close(device);

    CHECK_CODE(pinvale_open_path(denied, &device), PINVALE_ERROR_ACCESS);
    CHECK(device == NULL && strstr(pinvale_last_error(NULL), denied) != NULL);
    /* No device answers 200, and the one that may not be opened might: the
     * search says why it could not look at that one. */
    CHECK_CODE(pinvale_open(200, &device), PINVALE_ERROR_ACCESS);
    CHECK_CODE(pinvale_open_path("/nonexistent/pinvale", &device), PINVALE_ERROR_NOT_FOUND);
    CHECK_CODE(pinvale_open(256, &device), PINVALE_ERROR_INVALID_PARAM);
    CHECK_CODE(pinvale_open_path(NULL, &device), PINVALE_ERROR_INVALID_PARAM);
    CHECK_CODE(pinvale_write(NULL, 0, 0), PINVALE_ERROR_INVALID_PARAM);
}

#if defined(PINVALE_CHECK_SIMULATED)
/* The failures that only a simulated device can be made to show. */
static void check_simulated_failures(void)
{
    pinvale_device* device = NULL;
    struct pinvale_device_info* list = NULL;
    struct pinvale_state state;
    int index;

    sim_reset();
    sim_fail(sim_attach(1, 1, 9, NULL, NULL), "busy");
    CHECK_CODE(pinvale_open(PINVALE_ANY_ID, &device), PINVALE_ERROR_BUSY);

    sim_reset();
    index = sim_attach(1, 1, 9, NULL, NULL);
    CHECK_CODE(pinvale_open(1, &device), PINVALE_SUCCESS);
    sim_fail(index, "transfers");
    CHECK_CODE(pinvale_read_state(device, &state), PINVALE_ERROR_IO);
    sim_fail(index, "unplug");
    CHECK_CODE(pinvale_read_state(device, &state), PINVALE_ERROR_NO_DEVICE);
    CHECK(strstr(pinvale_last_error(device), "gone") != NULL);
    pinvale_close(device);

    sim_reset();
    sim_fail(sim_attach(1, 1, 9, NULL, NULL), "starve");
    CHECK_CODE(pinvale_list_devices(&list), PINVALE_ERROR_NO_MEM);

    sim_reset();
    sim_attach(1, 1, 8, NULL, NULL);
    CHECK_CODE(pinvale_open(PINVALE_ANY_ID, &device), PINVALE_ERROR_NOT_SUPPORTED);

    sim_fail_enumeration("malformed device configuration");
    CHECK_CODE(pinvale_list_devices(&list), PINVALE_ERROR_SYSTEM);
    CHECK(list == NULL && strstr(pinvale_last_error(NULL), "malformed device configuration") != NULL);
    sim_reset();
    CHECK(sim_open_handles() == 0);
}
#endif

int main(int argc, char** argv)
{
    char paths[2][256] = {"", ""};
    const char* denied = argc > 1 ? argv[1] : NULL;
#if defined(PINVALE_CHECK_SIMULATED)
    sim_reset();
    sim_attach(3, 2, 9, "S-3", "1-1");
    sim_fail(sim_attach(5, 1, 9, NULL, NULL), "open");
    sim_attach(7, 4, 9, NULL, NULL);
    denied = "sim:1";
#endif
    if (denied == NULL) {
        fprintf(stderr, "usage: %s DENIED_PATH\n", argv[0]);
        return 2;
    }
    check_names();
    check_list(denied, paths);
    check_opening(denied, paths);
#if defined(PINVALE_CHECK_SIMULATED)
    check_simulated_failures();
#endif
    if (failures == 0) printf("C interface: every check held\n");
    return failures == 0 ? 0 : 1;
}
