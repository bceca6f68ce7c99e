/*
 * Tandor: device link to the radar lamp controller over one serial port.
 *
 * Plain C interface: every function returns a 32-bit signed int and takes
 * integers, narrow NUL-terminated strings or caller-owned buffers that are
 * only used during the call. Calls are synchronous and must not overlap:
 * the library owns exactly one serial port for the whole process.
 */
#ifndef TANDOR_H
#define TANDOR_H

#include <stdint.h>

#if defined(_WIN32)
#define TANDOR_CALL __stdcall
#if defined(TANDOR_BUILD)
#define TANDOR_API __declspec(dllexport)
#else
#define TANDOR_API
#endif
#else
#define TANDOR_CALL
#define TANDOR_API __attribute__((visibility("default")))
#endif

/* Results of the checked getters (the _ex forms). */
#define TD_GET_OK 0            /* the controller answered; *value holds the value */
#define TD_GET_NO_ANSWER 1     /* nothing came within the wait; *value untouched */
#define TD_GET_BAD_ANSWER 2    /* an answer came, none valid for the request */
#define TD_GET_NULL_VALUE (-1) /* value was NULL: nothing was sent */

/* Port states that td_uart_state reports. */
#define TD_PORT_CLOSED 0 /* not open */
#define TD_PORT_OPEN 1   /* open */
#define TD_PORT_LOST 2   /* open, but the device hung up or went away: only closing helps */

/* Results of the AT text commands: the status word that the answer carried.
 * A command that gets no answer at all also returns TD_AT_ERROR. */
#define TD_AT_OK 0
#define TD_AT_ERROR 1
#define TD_AT_BUSY 2
#define TD_AT_NOT_SUPPORT 3
#define TD_AT_INVALID_COMMAND_LINE 4
#define TD_AT_STATUS_COUNT 5
/* The status words, in the order of their results. */
#define TD_AT_STATUS_WORDS \
    { "OK", "ERROR", "BUSY", "NOT SUPPORT", "INVALID COMMAND LINE" }

/* The verdict of the last exchange: whether a valid answer came. */
#define TD_EXCHANGE_ANSWERED 0   /* a valid answer came */
#define TD_EXCHANGE_NO_ANSWER 1  /* nothing came within the wait */
#define TD_EXCHANGE_BAD_ANSWER 2 /* bytes came, but no valid answer: damaged, foreign, no status word */
#define TD_EXCHANGE_NONE 3       /* no exchange since the port opened, or the last call waited for nothing */

/* Where trace lines go: standard output (the default), a callback, or nowhere. */
#define TD_TRACE_STDOUT 0
#define TD_TRACE_CALLBACK 1
#define TD_TRACE_OFF 2

/* The direction of a chunk that the byte monitor receives. */
#define TD_DIRECTION_TX 0
#define TD_DIRECTION_RX 1

/* Bytes that a line_out buffer of td_at_get_frm_data and td_dll_at_get_resp_buf
 * must hold: the longest first line delivered. */
#define TD_TEXT_LINE_CAPACITY 256

/* Ranges of the controller's settings. */
#define TD_DIST_MIN 0
#define TD_DIST_MAX 255
#define TD_LOT_MIN 0
#define TD_LOT_MAX 65535
#define TD_LUX_MIN 0
#define TD_LUX_MAX 65535

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes 7 to 10 (low byte first) and byte 11 of the controller's frame data. */
typedef struct FrameDataPair {
    uint32_t value_7;
    uint8_t byte_11;
} FrameDataPair;

/* text: one trace line with its own line ending, NUL-terminated; length: its bytes. */
typedef void(TANDOR_CALL *td_trace_sink)(const char *text, int length, void *context);

/* timestamp_us: microseconds of a monotonic clock. */
typedef void(TANDOR_CALL *td_byte_monitor)(int direction, const uint8_t *bytes, int count, int64_t timestamp_us,
                                           void *context);

/* Port. A name beginning with "/" is a device path; any other name is a
 * device below /dev (Linux) or a COM port (Windows). 0 open, -1 failed. */
TANDOR_API int TANDOR_CALL td_uart_open(const char *port_name, int baud_rate);
TANDOR_API int TANDOR_CALL td_uart_close(const char *port_name);

/* Controller register frames. Getters return the value, or 1 when the
 * controller did not answer; the _ex forms tell the two apart. */
TANDOR_API int TANDOR_CALL rc_reg_w(int address, int value);
TANDOR_API int TANDOR_CALL rc_reg_r(int address);
TANDOR_API int TANDOR_CALL rc_dist_set(int distance);
TANDOR_API int TANDOR_CALL rc_dist_get(void);
TANDOR_API int TANDOR_CALL rc_lot_set(int light_on_time);
TANDOR_API int TANDOR_CALL rc_lot_get(void);
TANDOR_API int TANDOR_CALL rc_lux_set(int lux_threshold);
TANDOR_API int TANDOR_CALL rc_lux_get(void);
TANDOR_API int TANDOR_CALL rc_cfg_save_set(int flag);
TANDOR_API int TANDOR_CALL rc_cfg_save_get(void);
TANDOR_API int TANDOR_CALL rc_light_on(void);
TANDOR_API int TANDOR_CALL rc_light_off(void);
TANDOR_API int TANDOR_CALL rc_radar_on(void);
TANDOR_API int TANDOR_CALL rc_radar_off(void);

/* Checked getters. Input already waiting (a late answer to an earlier call)
 * is discarded before the request goes out; only a reply frame 55 A5 LEN CMD
 * DATA CHK with the request's CMD, the expected LEN and a right checksum is
 * the answer, and anything else received within the wait is skipped.
 * TD_GET_OK with *value set; TD_GET_NO_ANSWER when no byte came within the
 * wait; TD_GET_BAD_ANSWER when bytes came but no valid answer among them
 * (damaged, or for another command); TD_GET_NULL_VALUE for a NULL value,
 * nothing sent. *value is untouched unless TD_GET_OK. The traces and the
 * request bytes are those of the plain getters, which keep their lenient
 * decoding: they take the first reply frame as it comes. */
TANDOR_API int TANDOR_CALL rc_reg_r_ex(int address, int *value);
TANDOR_API int TANDOR_CALL rc_dist_get_ex(int *value);
TANDOR_API int TANDOR_CALL rc_lot_get_ex(int *value);
TANDOR_API int TANDOR_CALL rc_lux_get_ex(int *value);
TANDOR_API int TANDOR_CALL rc_cfg_save_get_ex(int *value);

/* State of the port: TD_PORT_CLOSED, TD_PORT_OPEN or TD_PORT_LOST. When
 * error_code is not NULL it receives the platform's error code (errno, or
 * GetLastError on Windows) of the last port operation that failed: the open
 * and its set-up, a read or a write; 0 when none failed since the last
 * td_uart_open. So after td_uart_open returned -1 it tells why. Prints
 * nothing. */
TANDOR_API int TANDOR_CALL td_uart_state(int *error_code);

/* AT text commands. Results: TD_AT_ (0 "OK", 1 "ERROR" or no answer, 2 "BUSY",
 * 3 "NOT SUPPORT", 4 "INVALID COMMAND LINE"). line_out needs
 * TD_TEXT_LINE_CAPACITY bytes. */
TANDOR_API int TANDOR_CALL td_light_on(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_light_off(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_flash_on(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_flash_off(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_mesh_on(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_mesh_off(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_sensor_on(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_sensor_off(int area, int group, int addr);
TANDOR_API int TANDOR_CALL td_at_send_get_nodinfo(void);
TANDOR_API int TANDOR_CALL td_at_get_frm_data(uint8_t *line_out, int *line_len);
/* 0 when the frame data was taken apart into the given outputs, else -1. */
TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                    uint8_t *byte_18, FrameDataPair *pair_7);
/* Checked form: the same request; only frame data counts as the answer. */
TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data_ex(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                       uint8_t *byte_18, FrameDataPair *pair_7);
TANDOR_API int TANDOR_CALL td_dll_at_send_cmd(const char *command);
TANDOR_API int TANDOR_CALL td_dll_at_get_resp_buf(uint8_t *line_out, int *line_len);
TANDOR_API int TANDOR_CALL td_dll_test(int test_value);

/* The verdict of the last exchange: TD_EXCHANGE_. Callbacks run on the
 * caller's thread, inside the library call, and must not call back into the
 * library. */
TANDOR_API int TANDOR_CALL td_last_exchange(void);
/* 0 done; -1 for an unknown mode or TD_TRACE_CALLBACK without a sink. */
TANDOR_API int TANDOR_CALL td_set_trace_sink(int mode, td_trace_sink sink, void *context);
/* Every chunk written to or read from the port, as it happens. monitor NULL: off. Returns 0. */
TANDOR_API int TANDOR_CALL td_set_byte_monitor(td_byte_monitor monitor, void *context);

#ifdef __cplusplus
}
#endif

#endif /* TANDOR_H */
