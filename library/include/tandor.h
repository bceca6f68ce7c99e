/**
 * \file tandor.h
 * \brief Tandor: device link to the radar lamp controller over serial ports.
 *
 * Plain C interface: every function returns a 32-bit signed int and takes
 * integers, narrow NUL-terminated strings, port handles or caller-owned
 * buffers that are only used during the call. Nothing is allocated by one
 * side and freed by the other, but for the port handles, which the library
 * creates and destroys on request.
 *
 * \par Ports and threads
 * The functions without a handle (td_uart_open(), rc_dist_get(), ...) act on
 * the process's default port. A program that talks to several ports opens
 * each as a TdPort handle (td_port_create(), td_port_open()) and calls the
 * same operations on it (rc_port_*, td_port_*). Each port keeps its own
 * device, verdict, answers owed, trace sink and byte monitor. Calls on
 * different ports (the default port counting as one) may run at the same
 * time from different threads; calls on one port must not overlap: a
 * program that shares a port between threads serialises the calls on it
 * itself. The library takes no locks. Callbacks (the trace sink and the
 * byte monitor) run on the caller's thread, inside the library call that
 * produces their line or bytes, and must not call back into the library.
 *
 * \par How long a call blocks
 * A call that reads an answer waits for it up to the reply wait, 1.5 s after
 * its request was written, polling until the answer is complete or a budget
 * of 16002 polls is spent; it then prints the trace line "timeout: 16002\n".
 * What arrives is attributed to the requests written in their order
 * (docs/answers.md): replies carry no request number, so an answer belongs
 * to the oldest request of its kind (its command, or text) still waiting for
 * one. Before a request goes out, what came meanwhile is read (answers to
 * earlier requests are taken out, the rest dropped), and while an earlier
 * request of the same kind still owes its answer the call waits for it, at
 * most 1.5 s more (so on a dead line every call but the first takes 3 s).
 * After a failure, an answer stands only when no other answer follows it
 * within 0.1 s. So every call returns within 3.2 s,
 * whatever keeps arriving. An answer later than 3 s after its request may
 * pass for a later request's answer of the same kind; an answer duplicated
 * by the line after the next request went out passes for that request's.
 * The echo of the request just written (a half-duplex adapter's) is
 * skipped. Writes end at the latest after 100 ms a byte plus 500 ms. Calls
 * that only write return once the write has completed.
 *
 * \par Trace lines
 * Many calls print trace lines, with their own line endings ("\r\n" or
 * "\n"), to standard output; td_set_trace_sink() routes them to a callback
 * or turns them off.
 */
#ifndef TANDOR_H
#define TANDOR_H

#include <stdint.h>

/** \def TANDOR_CALL
 * The calling convention of every export and callback: __stdcall on Windows
 * (the plain names are exported on 32-bit Windows as well), the platform's
 * default elsewhere. */
/** \def TANDOR_API
 * Marks a function as exported by the library. */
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

/** \name Results of the checked getters (the _ex forms)
 * @{ */
#define TD_GET_OK 0            /**< the controller answered; *value holds the value */
#define TD_GET_NO_ANSWER 1     /**< nothing came within the wait; *value untouched */
#define TD_GET_BAD_ANSWER 2    /**< an answer came, none valid for the request; *value untouched */
#define TD_GET_NULL_VALUE (-1) /**< value was NULL: nothing was sent */
/** @} */

/** \name Results of the calls on a handle
 * @{ */
#define TD_NO_PORT (-2)     /**< the handle was NULL: nothing was done */
#define TD_NO_FUNCTION (-3) /**< td_port_switch(): an unknown function or on/off value */
/** @} */

/** \name Lamp functions that td_port_switch() switches
 * @{ */
#define TD_SWITCH_LIGHT 0  /**< the lamp: AT+LTON / AT+LTOFF */
#define TD_SWITCH_FLASH 1  /**< flashing: AT+FLASHON / AT+FLASHOFF */
#define TD_SWITCH_MESH 2   /**< the mesh: AT+MESHON / AT+MESHOFF */
#define TD_SWITCH_SENSOR 3 /**< the sensor: AT+SENSORON / AT+SENSOROFF */
/** @} */

/** Bytes that a text buffer of td_last_exchange_words() needs for any reason. */
#define TD_WORDS_CAPACITY 96

/** Bytes that a text buffer of td_port_error_words() needs for any code. */
#define TD_PORT_ERROR_WORDS_CAPACITY 128

/** \name Port states that td_uart_state() reports
 * @{ */
#define TD_PORT_CLOSED 0 /**< not open */
#define TD_PORT_OPEN 1   /**< open */
#define TD_PORT_LOST 2   /**< open, but the device hung up or went away: only closing helps */
/** @} */

/** \name Results of the AT text commands
 * The status word that the answer carried. A command that gets no valid
 * answer (none, or bytes without a status word) also returns TD_AT_ERROR:
 * td_last_exchange() tells the cases apart.
 * @{ */
#define TD_AT_OK 0                   /**< "OK" */
#define TD_AT_ERROR 1                /**< "ERROR", or no valid answer */
#define TD_AT_BUSY 2                 /**< "BUSY" */
#define TD_AT_NOT_SUPPORT 3          /**< "NOT SUPPORT" */
#define TD_AT_INVALID_COMMAND_LINE 4 /**< "INVALID COMMAND LINE" */
#define TD_AT_STATUS_COUNT 5         /**< the number of status words */
/** The status words, in the order of their results (an initializer for an array of strings). */
#define TD_AT_STATUS_WORDS \
    { "OK", "ERROR", "BUSY", "NOT SUPPORT", "INVALID COMMAND LINE" }
/** @} */

/** \name The verdict of the last exchange (td_last_exchange())
 * Whether a valid answer came.
 * @{ */
#define TD_EXCHANGE_ANSWERED 0   /**< a valid answer came */
#define TD_EXCHANGE_NO_ANSWER 1  /**< nothing came within the wait */
#define TD_EXCHANGE_BAD_ANSWER 2 /**< bytes came, but no valid answer: damaged, foreign, no status word */
#define TD_EXCHANGE_NONE 3       /**< no exchange since the port opened, or the last call waited for nothing */
/** @} */

/** \name Where trace lines go (td_set_trace_sink())
 * @{ */
#define TD_TRACE_STDOUT 0   /**< standard output, the default */
#define TD_TRACE_CALLBACK 1 /**< the program's callback */
#define TD_TRACE_OFF 2      /**< nowhere */
/** @} */

/** \name Directions of the chunks that the byte monitor receives
 * @{ */
#define TD_DIRECTION_TX 0 /**< written to the port */
#define TD_DIRECTION_RX 1 /**< read from the port */
/** @} */

/** Bytes that a line_out buffer of td_at_get_frm_data() and
 * td_dll_at_get_resp_buf() must hold: the longest first line delivered. */
#define TD_TEXT_LINE_CAPACITY 256

/** \name Sizes of the text fields of TdPortInfo, terminator included
 * @{ */
#define TD_PORT_NAME_CAPACITY 128 /**< name: td_uart_open() takes at most 127 characters */
#define TD_PORT_TEXT_CAPACITY 128 /**< description, manufacturer, serial_number */
#define TD_PORT_PATH_CAPACITY 256 /**< by_id */
/** @} */

/** \name Ranges of the controller's settings
 * The library sends the low 8 or 16 bits of any value; these are the
 * values that keep their meaning.
 * @{ */
#define TD_DIST_MIN 0    /**< lowest detection distance */
#define TD_DIST_MAX 255  /**< highest detection distance */
#define TD_LOT_MIN 0     /**< shortest light-on time */
#define TD_LOT_MAX 65535 /**< longest light-on time */
#define TD_LUX_MIN 0     /**< lowest lux threshold */
#define TD_LUX_MAX 65535 /**< highest lux threshold */
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/** A port of its own, for the calls on a handle: opaque, made by
 * td_port_create(), ended by td_port_destroy(). */
typedef struct TdPort TdPort;

/** Bytes 7 to 10 (low byte first) and byte 11 of the controller's frame data. */
typedef struct FrameDataPair {
    uint32_t value_7; /**< frame-data bytes 7 to 10, byte 7 the lowest */
    uint8_t byte_11;  /**< frame-data byte 11 */
} FrameDataPair;

/**
 * One serial port of the system, as td_port_list() reports it. Every text is
 * NUL-terminated UTF-8; a text the system does not give is empty. A text too
 * long for its field is cut at a character's boundary, except name and by_id,
 * which are whole or absent (a cut name would open another port).
 */
typedef struct TdPortInfo {
    char name[TD_PORT_NAME_CAPACITY];          /**< what td_uart_open() takes: "/dev/ttyUSB0", "COM5" */
    char description[TD_PORT_TEXT_CAPACITY];   /**< what a person knows the port by: the USB product
                                                    ("FT232R USB UART"), the device's friendly name on
                                                    Windows without the "(COM5)" it ends in ("USB Serial
                                                    Port"), else "USB serial adapter", "built-in
                                                    serial port" or "serial port" */
    char manufacturer[TD_PORT_TEXT_CAPACITY];  /**< the maker the device or its driver names ("FTDI") */
    char serial_number[TD_PORT_TEXT_CAPACITY]; /**< a USB adapter's serial number ("A50285BI") */
    char by_id[TD_PORT_PATH_CAPACITY];         /**< Linux: the port's stable name below /dev/serial/by-id,
                                                    which stays with the adapter whatever tty it gets */
    int vendor_id;                             /**< USB vendor ID (0x0403), -1 for a port not on USB */
    int product_id;                            /**< USB product ID (0x6001), -1 for a port not on USB */
} TdPortInfo;

/**
 * A trace sink: receives each trace line instead of standard output.
 * \param text one trace line with its own line ending, NUL-terminated; valid
 *        only during the call. A line longer than 511 bytes arrives cut to 511.
 * \param length the line's bytes, without the terminator.
 * \param context the context given to td_set_trace_sink().
 */
typedef void(TANDOR_CALL *td_trace_sink)(const char *text, int length, void *context);

/**
 * A byte monitor: receives every chunk written to or read from the port, as
 * it happens.
 * \param direction TD_DIRECTION_TX or TD_DIRECTION_RX.
 * \param bytes the chunk; valid only during the call.
 * \param count the chunk's bytes, at least 1.
 * \param timestamp_us microseconds of a monotonic clock (any origin; only
 *        differences mean something).
 * \param context the context given to td_set_byte_monitor().
 */
typedef void(TANDOR_CALL *td_byte_monitor)(int direction, const uint8_t *bytes, int count, int64_t timestamp_us,
                                           void *context);

/**
 * Opens the serial port, closing one that is open first, at baud_rate with
 * 8 data bits, no parity, one stop bit, no flow control, DTR and RTS off.
 * Input and output waiting in the port are discarded. Prints
 * "[td_dll] td_uart_open: NAME, BAUD\r\n" and "uart_open ok.\n" or the
 * reason and "uart_open fail.\n".
 * \param port_name one of:
 *        - a local port. Linux: a name holding a slash is a path, relative
 *          ones from the working folder ("/dev/ttyUSB0", "./lampA",
 *          "../w/lampA"); a bare name is a device below /dev ("ttyUSB0").
 *          Windows: a COM port ("COM3", "COM12").
 *        - a serial line behind a device server, HOST:PORT after a scheme
 *          (any case): "socket://HOST:PORT" or "tcp://HOST:PORT" (raw TCP,
 *          the server's own settings apply), "rfc2217://HOST:PORT" (Telnet
 *          with the COM port option: baud_rate, 8N1, no flow control, DTR
 *          and RTS off are sent and the first four must be acknowledged
 *          within 0.5 s); "tls://HOST:PORT" and "rfc2217+tls://HOST:PORT"
 *          the same inside TLS 1.2 or later, the server verified against
 *          "?ca=FILE" (else the system's trust store) and HOST, with an
 *          optional client certificate "&cert=FILE" and "&key=FILE" (PEM).
 *          HOST is a name, an IPv4 address, or an IPv6 address in
 *          brackets; PORT is 1 to 65535. Lookup, connection, handshake and
 *          the COM port option take at most 5 s together; a server that
 *          closes at once (busy) is tried again meanwhile. Codes (Linux /
 *          Windows): another scheme ("foo://") ESOCKTNOSUPPORT /
 *          WSAESOCKTNOSUPPORT; no ":PORT" EDESTADDRREQ / WSAEDESTADDRREQ; a
 *          port number that is not 1 to 65535, or text after it, EDOM /
 *          ERROR_INVALID_DATA; no host EADDRNOTAVAIL / WSAEADDRNOTAVAIL; a
 *          name not found ENODATA / WSAHOST_NOT_FOUND; no connection or
 *          lookup in time ETIMEDOUT / WSAETIMEDOUT; no answer to the COM
 *          port option (a raw port named rfc2217://) ETIME / ERROR_TIMEOUT;
 *          the option refused EPROTONOSUPPORT / WSAEPROTONOSUPPORT; the
 *          server still busy EADDRINUSE / WSAEADDRINUSE. TLS: certificate
 *          not trusted EKEYREJECTED / SEC_E_UNTRUSTED_ROOT; for another
 *          name EREMCHG / SEC_E_WRONG_PRINCIPAL; no TLS EPROTO /
 *          SEC_E_ILLEGAL_MESSAGE; no handshake in time ENOMSG /
 *          SEC_E_INCOMPLETE_MESSAGE; closed after the handshake (a client
 *          certificate wanted?) ECONNABORTED / WSAECONNABORTED; a file
 *          that cannot be read ENOKEY / CRYPT_E_FILE_ERROR; an unknown
 *          option ENOPROTOOPT / WSAENOPROTOOPT.
 *          Once open, every call waits as on a local port; a server that
 *          stops reading fails a write after the write's wait with ENOBUFS /
 *          WSAENOBUFS, and when nothing moved the port is TD_PORT_LOST.
 *          A TLS server that closes after the handshake may do so after
 *          the open listened for it (30 ms): the first call then leaves
 *          the port TD_PORT_LOST with the same ECONNABORTED /
 *          WSAECONNABORTED.
 *        At most 127 characters. NULL fails (error code ENOENT, or
 *        ERROR_FILE_NOT_FOUND on Windows).
 * \param baud_rate any positive rate that the driver accepts.
 * \return 0 open; -1 failed (td_uart_state() tells why). The verdict becomes
 *         TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL td_uart_open(const char *port_name, int baud_rate);

/**
 * Closes the port if one is open. Prints "[td_dll] td_uart_close, NAME\r\n".
 * \param port_name only printed; may be NULL.
 * \return 0, always. The verdict becomes TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL td_uart_close(const char *port_name);

/**
 * Writes a controller register: request 55 5A 04 00 ADDRESS VALUE CHK, then
 * waits for the acknowledgement. Prints "rc_reg_w\r\n".
 * \param address register address; its low 8 bits are sent.
 * \param value the value; its low 8 bits are sent.
 * \return 0 once at least 4 bytes answered (the echo of the request not
 *         counted); 1 when fewer came within the wait (after
 *         "timeout: 16002\n"). td_last_exchange() tells whether the
 *         acknowledgement came: any whole reply frame 55 A5 LEN 00 [DATA] CHK
 *         with a right checksum, whatever its data bytes (bytes ahead of it
 *         within the wait are skipped); the call returns as soon as it is
 *         complete. Other bytes are judged once the line has been quiet
 *         for 50 ms behind them: TD_EXCHANGE_ANSWERED, _BAD_ANSWER or
 *         _NO_ANSWER.
 */
TANDOR_API int TANDOR_CALL rc_reg_w(int address, int value);

/**
 * Reads a controller register: request 55 5A 03 01 ADDRESS CHK, then takes
 * the first reply frame as it comes, whatever its command and checksum.
 * Prints "rc_reg_r\r\n".
 * \param address register address; its low 8 bits are sent.
 * \return the reply's first data byte (0 to 255), or 1 when no reply frame
 *         came within the wait (after "timeout: 16002\n"): a value of 1
 *         looks the same; rc_reg_r_ex() tells them apart. td_last_exchange()
 *         tells whether the frame taken was the valid answer.
 */
TANDOR_API int TANDOR_CALL rc_reg_r(int address);

/**
 * Sets the detection distance: request 55 5A 03 02 D CHK, then waits for the
 * acknowledgement. Prints "rc_dist_set: D\r\n".
 * \param distance the distance; its low 8 bits are sent (TD_DIST_MIN to TD_DIST_MAX).
 * \return 0 or 1, with the verdict, as rc_reg_w() (acknowledgement command 0x02).
 */
TANDOR_API int TANDOR_CALL rc_dist_set(int distance);

/**
 * Reads the detection distance: request 55 5A 02 03 B4, then the first reply
 * frame as it comes. Prints "rc_dist_get\r\n".
 * \return the distance (0 to 255), or 1 when no reply came; the verdict as
 *         rc_reg_r(). rc_dist_get_ex() tells a value of 1 from no answer.
 */
TANDOR_API int TANDOR_CALL rc_dist_get(void);

/**
 * Sets the light-on time: request 55 5A 04 04 L H CHK (low byte first), then
 * waits for the acknowledgement. Prints "rc_lot_set: T\r\n".
 * \param light_on_time the time; its low 16 bits are sent (TD_LOT_MIN to TD_LOT_MAX).
 * \return 0 or 1, with the verdict, as rc_reg_w() (acknowledgement command 0x04).
 */
TANDOR_API int TANDOR_CALL rc_lot_set(int light_on_time);

/**
 * Reads the light-on time: request 55 5A 02 05 B6, then the first reply frame
 * as it comes. After a reply prints
 * "rc_lot_get, para1=LOW, para2=HIGH, val=VALUE\r\n".
 * \return the time (0 to 65535), or 1 when no reply came; the verdict as rc_reg_r().
 */
TANDOR_API int TANDOR_CALL rc_lot_get(void);

/**
 * Sets the lux threshold: request 55 5A 04 06 L H CHK, then waits for the
 * acknowledgement. Prints "rc_lux_set: LUX\r\n".
 * \param lux_threshold the threshold; its low 16 bits are sent (TD_LUX_MIN to TD_LUX_MAX).
 * \return 0 or 1, with the verdict, as rc_reg_w() (acknowledgement command 0x06).
 */
TANDOR_API int TANDOR_CALL rc_lux_set(int lux_threshold);

/**
 * Reads the lux threshold: request 55 5A 02 07 B8, then the first reply frame
 * as it comes. After a reply prints
 * "rc_lux_get, para1=LOW, para2=HIGH, val=VALUE\r\n".
 * \return the threshold (0 to 65535), or 1 when no reply came; the verdict as rc_reg_r().
 */
TANDOR_API int TANDOR_CALL rc_lux_get(void);

/**
 * Saves (1) or clears (0) the controller's stored settings: request
 * 55 5A 03 08 F CHK. The controller does not acknowledge it: nothing is read.
 * Prints "rc_cfg_save_set: F\r\n".
 * \param flag 1 save, 0 clear; its low 8 bits are sent.
 * \return the write outcome: 1 written; 0 a write that started and did not
 *         finish (the line stopped taking bytes, or failed on the way);
 *         otherwise the platform's error code of the failed write (errno, or
 *         GetLastError on Windows). The verdict becomes TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL rc_cfg_save_set(int flag);

/**
 * Reads the saved-settings flag: request 55 5A 02 09 BA, then the first reply
 * frame as it comes. After a reply prints "rc_cfg_save_get, para1=F, val=F\r\n".
 * \return the flag (1 after a save), or 1 when no reply came; the verdict as rc_reg_r().
 */
TANDOR_API int TANDOR_CALL rc_cfg_save_get(void);

/**
 * Switches the lamp on: request 55 5A 03 0A 01 BD, not acknowledged.
 * Prints "rc_light_on\r\n".
 * \return the write outcome, as rc_cfg_save_set(); the verdict becomes TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL rc_light_on(void);

/**
 * Switches the lamp off: request 55 5A 03 0A 00 BC, not acknowledged.
 * Prints "rc_light_off\r\n".
 * \return the write outcome, as rc_cfg_save_set(); the verdict becomes TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL rc_light_off(void);

/**
 * Switches the radar on: request 55 5A 03 D1 01 84, not acknowledged.
 * Prints "rc_radar_on\r\n".
 * \return the write outcome, as rc_cfg_save_set(); the verdict becomes TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL rc_radar_on(void);

/**
 * Switches the radar off: request 55 5A 03 D1 00 83, not acknowledged.
 * Prints "rc_radar_off\r\n".
 * \return the write outcome, as rc_cfg_save_set(); the verdict becomes TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL rc_radar_off(void);

/**
 * Checked form of rc_reg_r(): the same request and trace lines. Input already
 * waiting (a late answer to an earlier call) is discarded before the request
 * goes out; only a reply frame 55 A5 LEN 01 DATA CHK with at least the one
 * data byte (more are ignored) and a right checksum is the answer, and
 * anything else received within the wait is skipped; what cannot become the
 * answer is judged once the line has been quiet for 50 ms behind it.
 * \param address register address; its low 8 bits are sent.
 * \param value receives the value on TD_GET_OK, untouched otherwise. NULL:
 *        nothing is sent.
 * \return TD_GET_OK, TD_GET_NO_ANSWER (no byte within the wait),
 *         TD_GET_BAD_ANSWER (bytes, but no valid answer) or TD_GET_NULL_VALUE.
 *         The verdict says the same (TD_EXCHANGE_NONE for a NULL value).
 */
TANDOR_API int TANDOR_CALL rc_reg_r_ex(int address, int *value);

/**
 * Checked form of rc_dist_get(), as rc_reg_r_ex() (reply command 0x03, one data byte).
 * \param value receives the distance on TD_GET_OK; NULL: nothing is sent.
 * \return TD_GET_OK, TD_GET_NO_ANSWER, TD_GET_BAD_ANSWER or TD_GET_NULL_VALUE.
 */
TANDOR_API int TANDOR_CALL rc_dist_get_ex(int *value);

/**
 * Checked form of rc_lot_get(), as rc_reg_r_ex() (reply command 0x05, two data bytes).
 * \param value receives the light-on time on TD_GET_OK; NULL: nothing is sent.
 * \return TD_GET_OK, TD_GET_NO_ANSWER, TD_GET_BAD_ANSWER or TD_GET_NULL_VALUE.
 */
TANDOR_API int TANDOR_CALL rc_lot_get_ex(int *value);

/**
 * Checked form of rc_lux_get(), as rc_reg_r_ex() (reply command 0x07, two data bytes).
 * \param value receives the lux threshold on TD_GET_OK; NULL: nothing is sent.
 * \return TD_GET_OK, TD_GET_NO_ANSWER, TD_GET_BAD_ANSWER or TD_GET_NULL_VALUE.
 */
TANDOR_API int TANDOR_CALL rc_lux_get_ex(int *value);

/**
 * Checked form of rc_cfg_save_get(), as rc_reg_r_ex() (reply command 0x09, one data byte).
 * \param value receives the saved-settings flag on TD_GET_OK; NULL: nothing is sent.
 * \return TD_GET_OK, TD_GET_NO_ANSWER, TD_GET_BAD_ANSWER or TD_GET_NULL_VALUE.
 */
TANDOR_API int TANDOR_CALL rc_cfg_save_get_ex(int *value);

/**
 * State of the port. Prints nothing; sends nothing. Looks at the device when
 * asked, in microseconds and without taking bytes off the queue, so a device
 * that hung up or went away is TD_PORT_LOST at the next call, not only after
 * the next read or write.
 * \param error_code when not NULL, receives the platform's error code (errno,
 *        or GetLastError on Windows) of the last port operation that failed:
 *        the open and its set-up, a read or a write; 0 when none failed since
 *        the last td_uart_open(). So after td_uart_open() returned -1 it tells why.
 * \return TD_PORT_CLOSED, TD_PORT_OPEN or TD_PORT_LOST.
 */
TANDOR_API int TANDOR_CALL td_uart_state(int *error_code);

/**
 * Switches the lamps at an address on: writes "AT+LTON=AREA,GROUP,ADDR\r\n",
 * then reads the answer up to its status word.
 * \param area lamp area, written as a signed decimal number.
 * \param group lamp group, likewise.
 * \param addr lamp address, likewise.
 * \return TD_AT_OK to TD_AT_INVALID_COMMAND_LINE: the status word of the
 *         answer (the lowest one when several came); TD_AT_ERROR also when no
 *         status word came within the wait (after "timeout: 16002\n").
 *         td_last_exchange(): TD_EXCHANGE_ANSWERED for any status word,
 *         _NO_ANSWER, or _BAD_ANSWER for bytes without one.
 */
TANDOR_API int TANDOR_CALL td_light_on(int area, int group, int addr);

/**
 * Switches lamps off: "AT+LTOFF=AREA,GROUP,ADDR\r\n"; as td_light_on().
 * \param area lamp area. \param group lamp group. \param addr lamp address.
 * \return the status word's result, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_light_off(int area, int group, int addr);

/**
 * Starts lamps flashing: "AT+FLASHON=AREA,GROUP,ADDR\r\n"; as td_light_on().
 * \param area lamp area. \param group lamp group. \param addr lamp address.
 * \return the status word's result, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_flash_on(int area, int group, int addr);

/**
 * Stops lamps flashing: "AT+FLASHOFF=AREA,GROUP,ADDR\r\n"; as td_light_on().
 * \param area lamp area. \param group lamp group. \param addr lamp address.
 * \return the status word's result, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_flash_off(int area, int group, int addr);

/**
 * Switches the mesh on: "AT+MESHON=AREA,GROUP,ADDR\r\n"; as td_light_on().
 * \param area lamp area. \param group lamp group. \param addr lamp address.
 * \return the status word's result, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_mesh_on(int area, int group, int addr);

/**
 * Switches the mesh off: "AT+MESHOFF=AREA,GROUP,ADDR\r\n"; as td_light_on().
 * \param area lamp area. \param group lamp group. \param addr lamp address.
 * \return the status word's result, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_mesh_off(int area, int group, int addr);

/**
 * Switches lamp sensors on: "AT+SENSORON=AREA,GROUP,ADDR\r\n"; as td_light_on().
 * \param area lamp area. \param group lamp group. \param addr lamp address.
 * \return the status word's result, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_sensor_on(int area, int group, int addr);

/**
 * Switches lamp sensors off: "AT+SENSOROFF=AREA,GROUP,ADDR\r\n"; as td_light_on().
 * \param area lamp area. \param group lamp group. \param addr lamp address.
 * \return the status word's result, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_sensor_off(int area, int group, int addr);

/**
 * Asks for node information: "AT+SENDGETNODINFO\r\n"; the answer's first line
 * is not delivered.
 * \return the status word's result and the verdict, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_at_send_get_nodinfo(void);

/**
 * Fetches the frame data raw: "AT+GETFRMDATA\r\n", then the answer up to its
 * status word. The answer's first line (after at most one leading CR LF, up
 * to the next CR LF) is delivered unless it holds a status word.
 * \param line_out receives the first line, without a terminator; must hold
 *        TD_TEXT_LINE_CAPACITY bytes.
 * \param line_len receives the line's length; 0 when the first line was the
 *        status line. Both keep what they held when no status word came.
 * \return the status word's result and the verdict, as td_light_on(). When
 *         line_out or line_len is NULL: 0 (TD_AT_OK) at once, nothing sent,
 *         the verdict TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL td_at_get_frm_data(uint8_t *line_out, int *line_len);

/**
 * Fetches the frame data and takes it apart: "AT+GETFRMDATA\r\n", then the
 * answer up to its status word, as td_at_get_frm_data(). Each output that
 * is given (not NULL) receives its field; NULL outputs are skipped, and with
 * all five NULL the exchange still runs.
 * \param value_0 frame-data bytes 0 and 1, low byte first.
 * \param byte_5 frame-data byte 5.
 * \param byte_6 frame-data byte 6.
 * \param byte_18 frame-data byte 18.
 * \param pair_7 frame-data bytes 7 to 10 and byte 11.
 * \return 0 when the answer was "OK" with a first line of at least 32 bytes
 *         and the fields were taken; -1 otherwise, no output written. The
 *         verdict as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                    uint8_t *byte_18, FrameDataPair *pair_7);

/**
 * Checked form of td_at_get_frm_parse_data(): the same request, but input
 * already waiting is discarded first, and only frame data is the answer:
 * CR LF, a line of at least 32 bytes that holds neither CR LF nor a status
 * word, CR LF, then CR LF "OK" CR LF. Whatever comes ahead of it within the
 * wait (stray bytes, a flood) is skipped. Outputs as td_at_get_frm_parse_data().
 * \param value_0 frame-data bytes 0 and 1, low byte first; may be NULL.
 * \param byte_5 frame-data byte 5; may be NULL.
 * \param byte_6 frame-data byte 6; may be NULL.
 * \param byte_18 frame-data byte 18; may be NULL.
 * \param pair_7 frame-data bytes 7 to 10 and byte 11; may be NULL.
 * \return 0 when frame data came and the fields were taken (the verdict
 *         TD_EXCHANGE_ANSWERED); -1 otherwise, no output written, and
 *         td_last_exchange() tells why: TD_EXCHANGE_ANSWERED for a status line
 *         of its own (the controller answered without frame data),
 *         TD_EXCHANGE_NO_ANSWER, or TD_EXCHANGE_BAD_ANSWER (anything else,
 *         such as a status line behind bytes that were no frame data).
 */
TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data_ex(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                       uint8_t *byte_18, FrameDataPair *pair_7);

/**
 * Writes a text unchanged (the caller supplies the CR LF); reads nothing:
 * td_dll_at_get_resp_buf() collects the answer. Prints "td_dll_at_send_cmd\r\n".
 * \param command NUL-terminated text, written without its terminator. NULL:
 *        nothing is written.
 * \return the write outcome, not a TD_AT_ result: 1 written; 0 a write that
 *         started and did not finish; otherwise the platform's error code of
 *         the failed write. For a NULL command: the characters of the trace line
 *         (20), or a negative value when standard output refused it. The
 *         verdict becomes TD_EXCHANGE_NONE.
 */
TANDOR_API int TANDOR_CALL td_dll_at_send_cmd(const char *command);

/**
 * Reads an answer without writing anything first, as td_at_get_frm_data()
 * reads it. Prints "td_dll_at_get_resp_buf\r\n".
 * \param line_out receives the first line (TD_TEXT_LINE_CAPACITY bytes); NULL:
 *        nothing is copied.
 * \param line_len receives the line's length; NULL: not stored.
 * \return the status word's result and the verdict, as td_light_on().
 */
TANDOR_API int TANDOR_CALL td_dll_at_get_resp_buf(uint8_t *line_out, int *line_len);

/**
 * Prints "tandor dll test ok: VALUE\r\n"; touches neither the port nor the verdict.
 * \param test_value the number printed.
 * \return the characters of the trace line, CR LF included (also when the
 *         line goes to a trace sink or nowhere), or a negative value when
 *         standard output refused it.
 */
TANDOR_API int TANDOR_CALL td_dll_test(int test_value);

/**
 * The verdict of the last exchange: whether the last call that waited for an
 * answer got a valid one. Prints nothing; sends nothing.
 * \return TD_EXCHANGE_ANSWERED, TD_EXCHANGE_NO_ANSWER, TD_EXCHANGE_BAD_ANSWER,
 *         or TD_EXCHANGE_NONE (no exchange since the port opened, or the last
 *         call waited for nothing: a switch, a save, td_dll_at_send_cmd(), a
 *         NULL argument that sent nothing). Calls that touch no port
 *         (td_uart_state(), td_dll_test(), the setters of sink and monitor)
 *         leave it as it was.
 */
TANDOR_API int TANDOR_CALL td_last_exchange(void);

/**
 * Chooses where trace lines go. Lines printed to standard output before the
 * change are flushed first.
 * \param mode TD_TRACE_STDOUT (the default), TD_TRACE_CALLBACK or TD_TRACE_OFF.
 * \param sink the callback for TD_TRACE_CALLBACK, ignored otherwise. It runs
 *        on the caller's thread inside the library call and must not call
 *        back into the library.
 * \param context handed to every call of sink.
 * \return 0 done; -1 for an unknown mode or TD_TRACE_CALLBACK without a sink
 *         (the routing stays as it was).
 */
TANDOR_API int TANDOR_CALL td_set_trace_sink(int mode, td_trace_sink sink, void *context);

/**
 * Hands every chunk written to or read from the port, as it happens, to a
 * monitor: the requests as written, the answers as read, and input dropped
 * while the line settles after a failed exchange.
 * \param monitor the callback; NULL turns the monitor off. It runs on the
 *        caller's thread inside the library call and must not call back into
 *        the library.
 * \param context handed to every call of monitor.
 * \return 0.
 */
TANDOR_API int TANDOR_CALL td_set_byte_monitor(td_byte_monitor monitor, void *context);

/**
 * Lists the serial ports present, in order of name (numbers by value: COM5
 * before COM12, ttyUSB2 before ttyUSB10). Opens no port and touches neither
 * the open port nor the verdict; prints nothing. Linux: the ttys that sysfs
 * shows with a device behind them (UART slots with no chip left out), with
 * their USB details and /dev/serial/by-id names; a pseudo-terminal is no
 * system port and is not listed, though td_uart_open() takes its path.
 * Windows: the COM ports that drivers registered (SERIALCOMM) and those of
 * the DOS device table, with the friendly name, maker, serial number and
 * USB IDs that SetupAPI gives where it knows the port.
 * \param ports the caller's records; the first min(count, capacity) ports
 *        are written to them. May be NULL when capacity is 0.
 * \param capacity the records that ports holds.
 * \return the number of ports present, which may exceed capacity (call
 *         again with room for them all); -1 for a negative capacity, NULL
 *         ports with a positive capacity, or a list that could not be made
 *         (out of memory).
 */
TANDOR_API int TANDOR_CALL td_port_list(TdPortInfo *ports, int capacity);

/**
 * Why the last exchange ended as it did, in words for a person: "answered",
 * "no answer within the reply wait", "bytes came, but no valid answer",
 * "answers arrive after the reply wait: only earlier requests' answers
 * came", "the answer could not be told from a late answer" or "no
 * exchange". Prints nothing; sends nothing.
 * \param text the caller's buffer; the words are cut to capacity - 1 bytes
 *        and NUL-terminated. May be NULL when capacity is 0.
 * \param capacity the bytes text holds (TD_WORDS_CAPACITY holds any).
 * \return the length of the whole words, without the terminator; -1 for a
 *         negative capacity or NULL text with a positive capacity.
 */
TANDOR_API int TANDOR_CALL td_last_exchange_words(char *text, int capacity);

/**
 * Why a port could not be opened or used, in words for a person, by the
 * platform's error code that td_uart_state() or a write reported: "no such
 * port", "the port is held by another program", "the server's certificate
 * is not trusted", ... The words are the same in every program that shows
 * them; a code the library has no words for gets none (the caller shows the
 * system's message: strerror(), FormatMessage()). Prints nothing; sends
 * nothing; touches no port.
 * \param error_code errno, or GetLastError() on Windows (Winsock and
 *        Schannel codes included).
 * \param text the caller's buffer; the words are cut to capacity - 1 bytes
 *        and NUL-terminated, "" for a code without words. May be NULL when
 *        capacity is 0.
 * \param capacity the bytes text holds (TD_PORT_ERROR_WORDS_CAPACITY holds any).
 * \return the length of the whole words, without the terminator: 0 for a
 *         code without words; -1 for a negative capacity or NULL text with a
 *         positive capacity.
 */
TANDOR_API int TANDOR_CALL td_port_error_words(int error_code, char *text, int capacity);

/** \name Ports of their own (handles)
 * Each call does what the function without a handle of the same name does
 * on the default port, with the same requests, trace lines and results,
 * on the port given, and returns TD_NO_PORT for a NULL handle. The getters
 * are the checked ones (like rc_dist_get_ex()). Trace lines go to standard
 * output until td_port_set_trace_sink() says otherwise.
 * @{ */

/**
 * Makes a port, closed.
 * \param port receives the handle.
 * \return 0; -1 when port is NULL or there is no memory.
 */
TANDOR_API int TANDOR_CALL td_port_create(TdPort **port);
/**
 * Closes the port if it is open (printing nothing) and frees the handle.
 * \param port the port's handle.
 * \return 0, or TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_destroy(TdPort *port);
/**
 * As td_uart_open().
 * \param port the port's handle.
 * \param port_name as for the function without a handle.
 * \param baud_rate as for the function without a handle.
 * \return 0 open; -1 failed (td_port_state() tells why); TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_open(TdPort *port, const char *port_name, int baud_rate);
/**
 * As td_uart_close(), without its trace line.
 * \param port the port's handle.
 * \return 0, or TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_close(TdPort *port);
/**
 * As td_uart_state().
 * \param port the port's handle.
 * \param error_code as for the function without a handle.
 * \return TD_PORT_CLOSED, TD_PORT_OPEN, TD_PORT_LOST, or TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_state(TdPort *port, int *error_code);
/**
 * As td_last_exchange().
 * \param port the port's handle.
 * \return a TD_EXCHANGE_ verdict, or TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_last_exchange(TdPort *port);
/**
 * As td_last_exchange_words().
 * \param port the port's handle.
 * \param text as for the function without a handle.
 * \param capacity as for the function without a handle.
 * \return the words' length; -1 for a bad buffer; TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_last_exchange_words(TdPort *port, char *text, int capacity);
/**
 * As td_set_trace_sink(), for this port's lines.
 * \param port the port's handle.
 * \param mode as for the function without a handle.
 * \param sink as for the function without a handle.
 * \param context as for the function without a handle.
 * \return 0; -1; TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_set_trace_sink(TdPort *port, int mode, td_trace_sink sink, void *context);
/**
 * As td_set_byte_monitor(), for this port's bytes.
 * \param port the port's handle.
 * \param monitor as for the function without a handle.
 * \param context as for the function without a handle.
 * \return 0, or TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_set_byte_monitor(TdPort *port, td_byte_monitor monitor, void *context);

/**
 * As rc_reg_w().
 * \param port the port's handle.
 * \param address as for the function without a handle.
 * \param value as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_reg_w(TdPort *port, int address, int value);
/**
 * As rc_reg_r_ex().
 * \param port the port's handle.
 * \param address as for the function without a handle.
 * \param value as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_reg_r(TdPort *port, int address, int *value);
/**
 * As rc_dist_set().
 * \param port the port's handle.
 * \param distance as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_dist_set(TdPort *port, int distance);
/**
 * As rc_dist_get_ex().
 * \param port the port's handle.
 * \param value as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_dist_get(TdPort *port, int *value);
/**
 * As rc_lot_set().
 * \param port the port's handle.
 * \param light_on_time as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_lot_set(TdPort *port, int light_on_time);
/**
 * As rc_lot_get_ex().
 * \param port the port's handle.
 * \param value as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_lot_get(TdPort *port, int *value);
/**
 * As rc_lux_set().
 * \param port the port's handle.
 * \param lux_threshold as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_lux_set(TdPort *port, int lux_threshold);
/**
 * As rc_lux_get_ex().
 * \param port the port's handle.
 * \param value as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_lux_get(TdPort *port, int *value);
/**
 * As rc_cfg_save_set().
 * \param port the port's handle.
 * \param flag as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_cfg_save_set(TdPort *port, int flag);
/**
 * As rc_cfg_save_get_ex().
 * \param port the port's handle.
 * \param value as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_cfg_save_get(TdPort *port, int *value);
/**
 * As rc_light_on().
 * \param port the port's handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_light_on(TdPort *port);
/**
 * As rc_light_off().
 * \param port the port's handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_light_off(TdPort *port);
/**
 * As rc_radar_on().
 * \param port the port's handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_radar_on(TdPort *port);
/**
 * As rc_radar_off().
 * \param port the port's handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL rc_port_radar_off(TdPort *port);

/**
 * As td_light_on() and its siblings: switches a lamp function of the lamps at area, group and addr.
 * \param port the port's handle.
 * \param function TD_SWITCH_LIGHT, _FLASH, _MESH or _SENSOR.
 * \param on 1 on, 0 off.
 * \param area as for the function without a handle.
 * \param group as for the function without a handle.
 * \param addr as for the function without a handle.
 * \return as td_light_on(); TD_NO_FUNCTION for another function or on value (nothing sent); TD_NO_PORT.
 */
TANDOR_API int TANDOR_CALL td_port_switch(TdPort *port, int function, int on, int area, int group, int addr);
/**
 * As td_at_send_get_nodinfo().
 * \param port the port's handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL td_port_node_info(TdPort *port);
/**
 * As td_at_get_frm_data().
 * \param port the port's handle.
 * \param line_out as for the function without a handle.
 * \param line_len as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL td_port_frame_data(TdPort *port, uint8_t *line_out, int *line_len);
/**
 * As td_at_get_frm_parse_data_ex().
 * \param port the port's handle.
 * \param value_0 as for the function without a handle.
 * \param byte_5 as for the function without a handle.
 * \param byte_6 as for the function without a handle.
 * \param byte_18 as for the function without a handle.
 * \param pair_7 as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL td_port_frame_data_fields(TdPort *port, uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                     uint8_t *byte_18, FrameDataPair *pair_7);
/**
 * As td_dll_at_send_cmd().
 * \param port the port's handle.
 * \param command as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL td_port_send_command(TdPort *port, const char *command);
/**
 * As td_dll_at_get_resp_buf().
 * \param port the port's handle.
 * \param line_out as for the function without a handle.
 * \param line_len as for the function without a handle.
 * \return as the function without a handle; TD_NO_PORT for a NULL port.
 */
TANDOR_API int TANDOR_CALL td_port_read_answer(TdPort *port, uint8_t *line_out, int *line_len);
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* TANDOR_H */
