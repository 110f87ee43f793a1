/* pinvale.h: the C interface of the MorvikPinvale library.
 *
 * Lists the attached Pinvale devices, opens one by its ID byte or by its path,
 * and sends every command of the device. Usable from C99, C++ and any language
 * that can call C (Python's ctypes, C#'s P/Invoke, Rust's FFI), and across
 * compilers: it passes only plain integers, fixed structs, char buffers and an
 * opaque handle.
 *
 * Results: every int-returning function gives 0 (or a value >= 0 where said)
 * on success and one of the negative PINVALE_ERROR_* codes on failure. After a
 * failure, pinvale_last_error() tells what went wrong in words, for example
 * which node could not be opened and the system's reason; after a success it
 * gives "".
 *
 * Threads and programs: every exchange with a device (a command, a state
 * read, or a value request's set and get together) holds that device's
 * exchange lock, so exchanges through different handles, threads or programs
 * never interleave and a value reply always reaches the request that asked
 * for it. The raw set of a value request (pinvale_set_report with command
 * 0x81 or 0x82) that went out keeps the lock until the next call on its
 * handle, whose get is then the reply; any other call, or closing the
 * handle, lets go. The lock belongs to the handle, not to a thread: two
 * handles exclude each other also on one thread, and a value request may
 * set on one thread and get on another. A call waits for the lock a little
 * longer than the system's own 5 s transfer time-out, then fails with
 * PINVALE_ERROR_BUSY. A program that ends frees the lock; one that is stopped
 * inside an exchange (in a debugger, say) holds the device until it goes on.
 * The library starts no thread for this, or for anything else.
 * Different handles may be used from different threads at the same time, and
 * pinvale_list_devices and the open functions may be called from any thread.
 * The calls on one handle must not overlap: serialise them. A child made by
 * fork() must not use its parent's handles; it may close them. The detail
 * of a failed list or open is kept per thread. The simulated library
 * (MorvikPinvaleSim) gives the same guarantees; its lock waits for a holder
 * in another thread as the real one does, and refuses at once where no wait
 * could end (the holder is a handle of the calling thread).
 *
 * The library writes no log and reads no environment variable.
 */
#ifndef PINVALE_H
#define PINVALE_H

#include "pinvale_export.h"
#include "pinvale_version.h" /* PINVALE_VERSION_STRING, pinvale_library_version() */

/* ---- Error codes -------------------------------------------------------- */

enum pinvale_error {
    PINVALE_SUCCESS = 0,
    /* No matching device, or the path does not lead to a Pinvale device. */
    PINVALE_ERROR_NOT_FOUND = -1,
    /* A Pinvale device exists but the system denies access to it. */
    PINVALE_ERROR_ACCESS = -2,
    /* A Pinvale device exists but another program holds it exclusively, or
     * has held its exchange lock too long (see "Threads and programs"). */
    PINVALE_ERROR_BUSY = -3,
    /* The device went away (unplugged) while it was open. */
    PINVALE_ERROR_NO_DEVICE = -4,
    /* A report did not move whole between host and device. */
    PINVALE_ERROR_IO = -5,
    /* An argument is out of range or a pointer is NULL. */
    PINVALE_ERROR_INVALID_PARAM = -6,
    /* Memory ran out. */
    PINVALE_ERROR_NO_MEM = -7,
    /* The system's list of HID devices could not be read. The simulated
     * library also gives this code at the first list or open when its device
     * configuration (PINVALE_SIM_DEVICES) is malformed; the detail says why. */
    PINVALE_ERROR_SYSTEM = -8,
    /* A Pinvale device whose report length cannot be read or is shorter
     * than the 9 bytes every command needs: it cannot be used. */
    PINVALE_ERROR_NOT_SUPPORTED = -9
};

/* The code's name, such as "PINVALE_ERROR_ACCESS"; "PINVALE_ERROR_UNKNOWN"
 * for a number that is no code. A static string: never freed. */
PINVALE_API const char* pinvale_error_name(int code);
/* A short English description of the code, such as "access denied". A static
 * string: never freed. */
PINVALE_API const char* pinvale_error_text(int code);

/* ---- Constants of the device -------------------------------------------- */

/* The ID argument of pinvale_open that accepts a device of any ID. */
#define PINVALE_ANY_ID 255

/* Line bits: the same order for directions (1 = output), data and levels
 * (1 = high) and masks (1 = change this line). */
#define PINVALE_LINE_PB5 0x08
#define PINVALE_LINE_PB4 0x04
#define PINVALE_LINE_PB3 0x02
#define PINVALE_LINE_PB0 0x01
#define PINVALE_ALL_LINES 0x0F

/* Read modes: how many lines are digital and how many analog. The analog
 * inputs take PB5 (ADC0), then PB4 (ADC2), then PB3 (ADC3). */
#define PINVALE_MODE_D4A0 0x40
#define PINVALE_MODE_D3A1 0x41
#define PINVALE_MODE_D2A2 0x42
#define PINVALE_MODE_D1A3 0x43

/* ---- Listing ------------------------------------------------------------- */

/* One attached Pinvale device. The strings belong to the list and live until
 * pinvale_free_device_list; none of them is NULL. */
struct pinvale_device_info {
    /* What pinvale_open_path takes: the hidraw node on Linux
     * ("/dev/hidraw3"), the device interface path on Windows. */
    const char* path;
    /* The USB port chain, such as "1-1.4" on Linux; "" when unknown. */
    const char* bus_location;
    /* The USB serial number string; "" when the device has none. */
    const char* serial;
    /* Why the device could not be opened and read; "" when open_error is 0. */
    const char* error_detail;
    /* 0 when the device was opened and read; otherwise why not, for example
     * PINVALE_ERROR_ACCESS (no permission) or PINVALE_ERROR_BUSY. */
    int open_error;
    /* The ID byte (0 to 255), or -1 when it could not be read. */
    int id;
    /* The firmware version (0 to 255), or -1 when it could not be read. */
    int version;
    /* The feature report length in bytes, report ID included; 0 when unknown. */
    int report_length;
};

/* Lists every attached Pinvale device in the system's order, including the
 * ones that cannot be opened (with open_error saying why). Opens only devices
 * whose identifiers may match, each briefly. Returns the number of entries
 * (0 or more) and sets *list to an array of that many entries (NULL when 0),
 * to be freed with pinvale_free_device_list; or returns a negative code and
 * sets *list to NULL. */
PINVALE_API int pinvale_list_devices(struct pinvale_device_info** list);
/* Frees a list and all its strings. NULL is accepted. */
PINVALE_API void pinvale_free_device_list(struct pinvale_device_info* list);

/* ---- Opening and closing ------------------------------------------------ */

/* An open device. Made by the open functions, ended by pinvale_close. */
typedef struct pinvale_device pinvale_device;

/* Opens the first matching device whose ID byte is `id` (0 to 254), or the
 * first of any ID with PINVALE_ANY_ID (255). On success sets *device and
 * returns 0. Without a usable device returns PINVALE_ERROR_NOT_FOUND, or,
 * when a Pinvale device was seen that could not be opened, that device's
 * reason (PINVALE_ERROR_ACCESS, PINVALE_ERROR_BUSY); *device is then NULL and
 * pinvale_last_error(NULL) tells which node and why. */
PINVALE_API int pinvale_open(int id, pinvale_device** device);
/* Opens the device at `path` (as listed) if it is a Pinvale device. Errors as
 * for pinvale_open; PINVALE_ERROR_NOT_FOUND also when the path exists but
 * leads to another device. */
PINVALE_API int pinvale_open_path(const char* path, pinvale_device** device);
/* Closes the device and frees the handle. NULL is accepted. */
PINVALE_API void pinvale_close(pinvale_device* device);

/* The path the device was opened at; lives as long as the handle. */
PINVALE_API const char* pinvale_device_path(const pinvale_device* device);
/* The feature report length in bytes (9 or more), report ID included. */
PINVALE_API int pinvale_report_length(const pinvale_device* device);

/* ---- Commands ------------------------------------------------------------ */
/* Each sends one report, or a value request (a set and then a get), and
 * returns 0 or a negative code: PINVALE_ERROR_NO_DEVICE once the device is
 * gone, PINVALE_ERROR_IO when a transfer fails, PINVALE_ERROR_INVALID_PARAM
 * for a NULL handle or an argument out of range (nothing is sent then). */

/* Drives the lines in `mask` (0 to 15) to the levels in `data` (0 to 15);
 * the other lines keep theirs. */
PINVALE_API int pinvale_write(pinvale_device* device, int data, int mask);
/* Sets the line directions (0 to 15), 1 = output. */
PINVALE_API int pinvale_set_direction(pinvale_device* device, int directions);
/* Selects a read mode, PINVALE_MODE_D4A0 to PINVALE_MODE_D1A3. */
PINVALE_API int pinvale_set_read_mode(pinvale_device* device, int mode);

/* One state read of the device. */
struct pinvale_state {
    /* The mode code as the device reports it (PINVALE_MODE_D4A0 to
     * PINVALE_MODE_D1A3 for a known mode). */
    int mode;
    /* The levels of the four lines (0 to 15); only the digital lines of the
     * mode carry meaning. */
    int lines;
    /* The analog values as the device reports them (0 to 65535); only the
     * inputs in analog use in the mode carry meaning. */
    int adc0;
    int adc2;
    int adc3;
};
/* Reads the state into *state (untouched on failure). */
PINVALE_API int pinvale_read_state(pinvale_device* device, struct pinvale_state* state);

/* The device's ID byte (0 to 255), or a negative code. */
PINVALE_API int pinvale_read_id(pinvale_device* device);
/* Stores `id` (0 to 255) as the device's ID byte. A device with ID 255 is
 * found by pinvale_open only with PINVALE_ANY_ID. */
PINVALE_API int pinvale_write_id(pinvale_device* device, int id);
/* The firmware version (0 to 255), or a negative code. */
PINVALE_API int pinvale_read_version(pinvale_device* device);

/* Raw reports: `length` must equal pinvale_report_length(device); byte 0 is
 * the report ID 0. The set sends the caller's report as it is; the get fills
 * the caller's buffer. The buffer stays the caller's. */
PINVALE_API int pinvale_set_report(pinvale_device* device, const unsigned char* report, int length);
PINVALE_API int pinvale_get_report(pinvale_device* device, unsigned char* report, int length);

/* ---- Watching the reports ----------------------------------------------- */

#define PINVALE_REPORT_SET 0 /* host to device */
#define PINVALE_REPORT_GET 1 /* device to host */

/* Called after every transfer on a handle, with the whole report (for a get
 * as it was received, or as it stood when the get failed) and the transfer's
 * result (0 or a negative code). The report is valid only during the call.
 * The callback must not call the library with the same handle. */
typedef void (*pinvale_report_callback)(void* context, int kind, const unsigned char* report,
                                        int length, int result);
/* Sets or, with NULL, removes the callback of a handle. Returns 0, or
 * PINVALE_ERROR_INVALID_PARAM for a NULL handle. */
PINVALE_API int pinvale_set_report_callback(pinvale_device* device, pinvale_report_callback callback,
                                            void* context);

/* ---- Waiting for a device held elsewhere ---------------------------------- */

/* How long this thread's exchanges wait for a device whose exchange lock
 * another handle or program holds: from 0 (one try) up to 5500 ms, the
 * default. It applies to every handle used from this thread, through this
 * interface and the class alike. A program that polls sets a short wait on
 * its polling thread, so that a device held elsewhere fails that poll with
 * PINVALE_ERROR_BUSY (0 from the class) instead of stopping the program for
 * seconds. Returns the wait in force before, or PINVALE_ERROR_INVALID_PARAM
 * for a wait outside that range, which changes nothing. */
PINVALE_API int pinvale_set_lock_wait(int milliseconds);

/* ---- Error detail -------------------------------------------------------- */

/* What went wrong, in words, such as "set feature report on /dev/hidraw3: No
 * such device", or "" after a success:
 * - for `device`, of the last int-returning call on it (every command,
 *   pinvale_report_length and pinvale_set_report_callback);
 * - for NULL, of this thread's last pinvale_list_devices, pinvale_open or
 *   pinvale_open_path, or of a later call that was given a NULL handle or
 *   (pinvale_set_lock_wait) a value out of range. A
 *   list that succeeds leaves "" here also when some of its entries could not
 *   be opened: their words are in their error_detail.
 * The other functions (pinvale_close, pinvale_free_device_list,
 * pinvale_device_path, pinvale_error_name, pinvale_error_text,
 * pinvale_library_version and this one) change neither detail.
 * The string lives until the next call on the same handle (or, for NULL,
 * until this thread's next list, open or call given a NULL handle); copy it
 * to keep it. */
PINVALE_API const char* pinvale_last_error(const pinvale_device* device);

#endif
