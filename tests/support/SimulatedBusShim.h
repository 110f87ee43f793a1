/* A C face of the simulated bus, for test programs written in C: attach
 * devices and inject the faults that produce each error code. Each function
 * may be called while other threads use the library. */
#ifndef PINVALE_SIMULATED_BUS_SHIM_H
#define PINVALE_SIMULATED_BUS_SHIM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Removes every device and any enumeration failure. */
void sim_reset(void);
/* Attaches a Pinvale device; returns its index. Its path is "sim:INDEX". */
int sim_attach(int id, int version, int report_length, const char* serial, const char* bus_location);
/* Opening the device fails: busy = 0 says access denied, 1 device busy. */
void sim_refuse_open(int index, int busy);
void sim_fail_transfers(int index, int fail);
void sim_unplug(int index);
/* The report length query runs out of memory. */
void sim_starve(int index);
/* Every enumeration fails with this reason (NULL: works again). */
void sim_fail_enumeration(const char* reason);
/* Handles still open on the bus. */
int sim_open_handles(void);

#ifdef __cplusplus
}
#endif

#endif
