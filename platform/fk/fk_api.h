#pragma once
// C interface of an FK terminal library, as the station calls it. Every
// function is looked up by name in a library loaded at run time; a library
// that implements these functions with these signatures can drive FK
// terminals for the station (tools/fksim is one). The two clock functions are
// optional: without them the station does not look after the terminal's clock.
//
// Texts are single-byte Windows-1252. Results are 32-bit signed; only the
// ones documented as meaningful are looked at.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Moment of one punch as the terminal stores it (local wall-clock time).
typedef struct fk_datetime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
} fk_datetime;

// Opens a connection; returns its handle, greater than 0, or 0 or less when
// the terminal cannot be reached or refuses. `password` 0 means none.
typedef int32_t (*fk_connect_net_fn)(int32_t machine, const char* ip, int32_t port, int32_t timeout_ms,
                                     int32_t protocol, int32_t password);
// Writes the product text for `index` at the start of `buffer` (which holds
// `capacity` bytes) and ends it with a NUL byte when it is shorter than
// `capacity`. Returns greater than 0 on success.
typedef int32_t (*fk_get_product_data_fn)(int32_t handle, int32_t index, char* buffer, int32_t capacity);
// `enable` 0 locks the terminal against use by people, 1 releases it.
typedef int32_t (*fk_enable_device_fn)(int32_t handle, uint8_t enable);
// Prepares the punch log for reading from its first record; `read_mark` 0
// reads every record.
typedef int32_t (*fk_load_general_log_data_fn)(int32_t handle, int32_t read_mark);
// Next record of the loaded log: greater than 0 when one was returned in the
// out arguments, 0 when the log is exhausted, below 0 when reading failed.
typedef int32_t (*fk_get_general_log_data_fn)(int32_t handle, int32_t* employee, int32_t* verify, int32_t* in_out,
                                              fk_datetime* when);
// The terminal's clock (FK_GetDeviceTime) and setting it (FK_SetDeviceTime);
// greater than 0 on success.
typedef int32_t (*fk_get_device_time_fn)(int32_t handle, fk_datetime* when);
typedef int32_t (*fk_set_device_time_fn)(int32_t handle, const fk_datetime* when);
typedef int32_t (*fk_disconnect_fn)(int32_t handle);

#ifdef __cplusplus
}
#endif
