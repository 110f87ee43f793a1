/* The simulated bus's control API in C, for the tests that cannot reach the
 * C++ one: programs written in C and the Python tests (through ctypes). It is
 * a shared library of its own that links the simulated library, so that both
 * reach the same bus. Every function may be called while other threads use
 * the library. Devices are numbered from 0 in the order attached; a device's
 * path is "sim:INDEX". */
#ifndef PINVALE_SIMULATED_BUS_CONTROL_H
#define PINVALE_SIMULATED_BUS_CONTROL_H

#if defined(_WIN32)
#define SIM_CONTROL_API __declspec(dllexport)
#else
#define SIM_CONTROL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Removes every device and any enumeration failure. */
SIM_CONTROL_API void sim_reset(void);
/* Attaches a Pinvale device; returns its index. */
SIM_CONTROL_API int sim_attach(int id, int version, int report_length, const char* serial, const char* bus_location);
/* Empties the bus and attaches the devices that the description names (the
 * format of PINVALE_SIM_DEVICES). 0, or -1 with the reason on standard error. */
SIM_CONTROL_API int sim_describe(const char* description);

/* Makes one operation of a device fail from now on: "open" (no access),
 * "busy" (held elsewhere), "set", "get", "transfers" (set and get),
 * "unplug" (the device goes from the bus), "id-lost" (write-ID reports are
 * taken but the ID stays), "starve" (the report length query runs out of
 * memory). 0, or -1 for an unknown name or device. */
SIM_CONTROL_API int sim_fail(int index, const char* operation);
/* Every enumeration fails with this reason (NULL: works again). */
SIM_CONTROL_API void sim_fail_enumeration(const char* reason);

/* What the device model holds: "directions", "outputs", "mode", "id",
 * "pending" (1 while a value request waits for its get). -1 for an unknown
 * name or device. */
SIM_CONTROL_API int sim_firmware(int index, const char* field);
/* Sets the levels the outside world drives on a device's input lines. */
SIM_CONTROL_API int sim_drive_lines(int index, int levels);

/* Starts a record of the bus's calls and transfers (of at most `limit` of
 * each), which sim_transfers counts. 0, or -1 for a limit below 1. */
SIM_CONTROL_API int sim_record(int limit);
/* Transfers of a device in the record (sets and gets, failed ones included). */
SIM_CONTROL_API int sim_transfers(int index);
/* Handles still open on the bus. */
SIM_CONTROL_API int sim_open_handles(void);
/* Calls on handles that were not open (used after their close, say). */
SIM_CONTROL_API int sim_invalid_handle_uses(void);

#ifdef __cplusplus
}
#endif

#endif
