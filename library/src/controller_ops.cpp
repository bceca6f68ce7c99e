// The controller's register operations: one request frame each, then an
// acknowledgement, a reply frame or nothing; on the default port (rc_*)
// and on a handle (rc_port_*).
#include "exchange.h"
#include "frame_exchange.h"
#include "serial_port.h"
#include "tandor.h"
#include "trace.h"

namespace tandor {

namespace {

// Command codes: a set is even, its get the next odd code.
namespace cmd {
constexpr uint8_t kRegWrite = 0x00;
constexpr uint8_t kRegRead = 0x01;
constexpr uint8_t kDistSet = 0x02;
constexpr uint8_t kDistGet = 0x03;
constexpr uint8_t kLotSet = 0x04;
constexpr uint8_t kLotGet = 0x05;
constexpr uint8_t kLuxSet = 0x06;
constexpr uint8_t kLuxGet = 0x07;
constexpr uint8_t kCfgSave = 0x08;
constexpr uint8_t kCfgSaveGet = 0x09;
constexpr uint8_t kLight = 0x0A;
// Only the codes up to 0x09 pair as set and get; 0x0A and 0xD1 are switches with no get.
constexpr uint8_t kRadar = 0xD1;
}  // namespace cmd

// Requests carry at most two data bytes here.
RegisterFrame request_frame(uint8_t code, int data_count, uint8_t data0, uint8_t data1) {
    // Zeroed first, so unused fields and data bytes are zero when the checksum is taken.
    RegisterFrame request{};
    request.sync = kFrameSync;
    request.dir = kDirRequest;
    // len is data_count plus 2: 2, 3 or 4 for zero to two data bytes.
    request.len = static_cast<uint8_t>(data_count + 2);
    request.cmd = code;
    request.data[0] = data0;
    request.data[1] = data1;
    // Set last, so it is taken from the finished frame.
    request.checksum = frame_checksum(request);
    return request;
}

int send_request(Port &port, uint8_t code, int data_count = 0, uint8_t data0 = 0, uint8_t data1 = 0) {
    return send_request_frame(port, request_frame(code, data_count, data0, data1));
}

// low and high split a value into its two bytes, low first: 0x1234 gives 0x34 and 0x12. word_of
// keeps 16 bits for the trace, so 70000 traces as 4464.
uint8_t low(int value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high(int value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }
int word_of(int value) { return value & 0xFFFF; }

// Sends the request, then returns whatever wait_ack reports for that code; the send result is not
// consulted.
int acknowledged(Port &port, uint8_t code, int data_count, uint8_t data0, uint8_t data1 = 0) {
    send_request(port, code, data_count, data0, data1);
    return wait_ack(port, code);
}

// A plain getter takes the first reply frame that is no earlier request's
// answer, whatever it holds, for the callers that read only the value; a
// checked one drops stale input first and takes only the valid answer to
// its own request.
enum class Reading { lenient, checked };

// Reads a reply with data_count data bytes into reply; 0 when read, else
// TD_GET_NO_ANSWER or (checked only) TD_GET_BAD_ANSWER.
template <Reading how>
int read_reply(Port &port, RegisterFrame &reply, uint8_t code, int data_count, int request_data_count = 0,
               uint8_t data0 = 0) {
    // Cleared so a failed read leaves no data from an earlier frame.
    reply = RegisterFrame{};
    send_request(port, code, request_data_count, data0);
    // how is fixed per instance, so this test is constant.
    if (how == Reading::lenient) {
        // One data byte needs a reply of 6 bytes: 55 A5 LEN CMD DATA CHK.
        return read_frame_reply(port, reply, data_count + 5, code, data_count);  // min_len: the reply's wire length
    }
    // Only checked reads tell a bad answer from none; a lenient one returns what read_frame_reply
    // gives.
    switch (read_checked_reply(port, reply, code, data_count)) {
        case CheckedAnswer::valid: return TD_GET_OK;
        case CheckedAnswer::none: return TD_GET_NO_ANSWER;
        case CheckedAnswer::bad: break;
    }
    // A bad answer, and any value the switch does not name, end here.
    return TD_GET_BAD_ANSWER;
}

template <Reading how>
int reg_read(Port &port, int address, int *value) {
    trace(port, "rc_reg_r\r\n");
    RegisterFrame reply;
    // The address goes out as one request data byte, only its low byte: 0x105 reads 0x05. One data
    // byte comes back.
    const int result = read_reply<how>(port, reply, cmd::kRegRead, 1, 1, low(address));
    if (result != 0) return result;
    *value = reply.data[0];
    return 0;
}

template <Reading how>
int dist_get(Port &port, int *value) {
    trace(port, "rc_dist_get\r\n");
    RegisterFrame reply;
    const int result = read_reply<how>(port, reply, cmd::kDistGet, 1);
    if (result != 0) return result;
    *value = reply.data[0];
    return 0;
}

// Light-on time and lux threshold answer the same way; only the trace differs.
template <Reading how>
int word_get(Port &port, uint8_t code, const char *trace_name, int *value) {
    RegisterFrame reply;
    const int result = read_reply<how>(port, reply, code, 2);
    if (result != 0) return result;
    *value = reply.data[0] + 256 * reply.data[1];
    // Traced after the value is decoded, unlike dist_get, whose trace comes before the request.
    trace(port, "%s, para1=%d, para2=%d, val=%d\r\n", trace_name, reply.data[0], reply.data[1], *value);
    return 0;
}

template <Reading how>
int lot_get(Port &port, int *value) {
    return word_get<how>(port, cmd::kLotGet, "rc_lot_get", value);
}
template <Reading how>
int lux_get(Port &port, int *value) {
    return word_get<how>(port, cmd::kLuxGet, "rc_lux_get", value);
}

template <Reading how>
int cfg_save_get(Port &port, int *value) {
    RegisterFrame reply;
    const int result = read_reply<how>(port, reply, cmd::kCfgSaveGet, 1);
    if (result != 0) return result;
    *value = reply.data[0];
    trace(port, "rc_cfg_save_get, para1=%d, val=%d\r\n", reply.data[0], *value);
    return 0;
}

using Getter = int (*)(Port &, int *);

// The plain getters answer 1 for no reply, like a value of 1.
int value_or_one(Getter get) {
    // Any nonzero result from get, not only a missing reply, becomes 1.
    int value = 0;
    return get(default_port(), &value) == 0 ? value : 1;
}

// A NULL value: nothing is sent, nothing waited for.
int checked_get(Port &port, Getter get, int *value) {
    // A NULL value is caught before any request is sent; no_exchange is the only call on the port.
    if (value) return get(port, value);
    no_exchange(port);
    return TD_GET_NULL_VALUE;
}

// Commands that the controller does not acknowledge: the write outcome is
// the result, and no answer is waited for.
int switch_command(Port &port, const char *trace_name, uint8_t code, uint8_t on) {
    // The same no_exchange step as for a NULL value comes first; then the frame goes out with on
    // as its one data byte.
    trace(port, "%s\r\n", trace_name);
    no_exchange(port);
    return send_unanswered_frame(port, request_frame(code, 1, on, 0));
}

int reg_w(Port &port, int address, int value) {
    trace(port, "rc_reg_w\r\n");
    // Address and value are both cut to their low bytes: 0x1FF writes 0xFF.
    return acknowledged(port, cmd::kRegWrite, 2, low(address), low(value));
}

int dist_set(Port &port, int distance) {
    // Distance is one byte: 300 is sent and traced as 44.
    trace(port, "rc_dist_set: %d\r\n", low(distance));
    return acknowledged(port, cmd::kDistSet, 1, low(distance));
}

// An acknowledged 16-bit setting, low byte first.
int word_set(Port &port, uint8_t code, const char *trace_name, int value) {
    trace(port, "%s: %d\r\n", trace_name, word_of(value));
    // 300 goes out as 0x2C then 0x01.
    return acknowledged(port, code, 2, low(value), high(value));
}

// Saving is sent like a switch: no acknowledgement is waited for, and the send outcome is the
// result.
int cfg_save_set(Port &port, int flag) {
    trace(port, "rc_cfg_save_set: %d\r\n", low(flag));
    no_exchange(port);
    return send_unanswered_frame(port, request_frame(cmd::kCfgSave, 1, low(flag), 0));
}

}  // namespace

}  // namespace tandor

using namespace tandor;

extern "C" {

// The default-port calls return the acknowledgement or send result unchanged.
TANDOR_API int TANDOR_CALL rc_reg_w(int address, int value) { return reg_w(default_port(), address, value); }

// The lenient form returns the value on success and 1 on any failure.
TANDOR_API int TANDOR_CALL rc_reg_r(int address) {
    int value = 0;
    return reg_read<Reading::lenient>(default_port(), address, &value) == 0 ? value : 1;
}

TANDOR_API int TANDOR_CALL rc_reg_r_ex(int address, int *value) {
    // reg_read takes an address, so it does not fit Getter, and checked_get is repeated here by
    // hand.
    if (value) return reg_read<Reading::checked>(default_port(), address, value);
    no_exchange(default_port());
    return TD_GET_NULL_VALUE;
}

TANDOR_API int TANDOR_CALL rc_dist_set(int distance) { return dist_set(default_port(), distance); }
// The lenient template instances match Getter and pass as plain function pointers.
TANDOR_API int TANDOR_CALL rc_dist_get(void) { return value_or_one(dist_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_dist_get_ex(int *value) {
    return checked_get(default_port(), dist_get<Reading::checked>, value);
}

TANDOR_API int TANDOR_CALL rc_lot_set(int light_on_time) {
    return word_set(default_port(), cmd::kLotSet, "rc_lot_set", light_on_time);
}
TANDOR_API int TANDOR_CALL rc_lot_get(void) { return value_or_one(lot_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_lot_get_ex(int *value) {
    return checked_get(default_port(), lot_get<Reading::checked>, value);
}

TANDOR_API int TANDOR_CALL rc_lux_set(int lux_threshold) {
    return word_set(default_port(), cmd::kLuxSet, "rc_lux_set", lux_threshold);
}
TANDOR_API int TANDOR_CALL rc_lux_get(void) { return value_or_one(lux_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_lux_get_ex(int *value) {
    return checked_get(default_port(), lux_get<Reading::checked>, value);
}

TANDOR_API int TANDOR_CALL rc_cfg_save_set(int flag) { return cfg_save_set(default_port(), flag); }
TANDOR_API int TANDOR_CALL rc_cfg_save_get(void) { return value_or_one(cfg_save_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_cfg_save_get_ex(int *value) {
    return checked_get(default_port(), cfg_save_get<Reading::checked>, value);
}

// Light and radar share switch_command; only the code and the on byte differ.
TANDOR_API int TANDOR_CALL rc_light_on(void) { return switch_command(default_port(), "rc_light_on", cmd::kLight, 1); }
TANDOR_API int TANDOR_CALL rc_light_off(void) { return switch_command(default_port(), "rc_light_off", cmd::kLight, 0); }
TANDOR_API int TANDOR_CALL rc_radar_on(void) { return switch_command(default_port(), "rc_radar_on", cmd::kRadar, 1); }
TANDOR_API int TANDOR_CALL rc_radar_off(void) { return switch_command(default_port(), "rc_radar_off", cmd::kRadar, 0); }

// The same operations on a handle; its getters are the checked ones.

TANDOR_API int TANDOR_CALL rc_port_reg_w(TdPort *port, int address, int value) {
    // A null handle returns TD_NO_PORT before anything is traced or sent.
    return port ? reg_w(*port, address, value) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_reg_r(TdPort *port, int address, int *value) {
    if (!port) return TD_NO_PORT;
    // Handle reads are always the checked kind; a NULL value still gets no_exchange.
    if (value) return reg_read<Reading::checked>(*port, address, value);
    no_exchange(*port);
    return TD_GET_NULL_VALUE;
}
TANDOR_API int TANDOR_CALL rc_port_dist_set(TdPort *port, int distance) {
    return port ? dist_set(*port, distance) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_dist_get(TdPort *port, int *value) {
    return port ? checked_get(*port, dist_get<Reading::checked>, value) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_lot_set(TdPort *port, int light_on_time) {
    // The trace names are the default-port ones, so a trace line does not tell the two calls
    // apart.
    return port ? word_set(*port, cmd::kLotSet, "rc_lot_set", light_on_time) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_lot_get(TdPort *port, int *value) {
    return port ? checked_get(*port, lot_get<Reading::checked>, value) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_lux_set(TdPort *port, int lux_threshold) {
    return port ? word_set(*port, cmd::kLuxSet, "rc_lux_set", lux_threshold) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_lux_get(TdPort *port, int *value) {
    return port ? checked_get(*port, lux_get<Reading::checked>, value) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_cfg_save_set(TdPort *port, int flag) {
    return port ? cfg_save_set(*port, flag) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_cfg_save_get(TdPort *port, int *value) {
    return port ? checked_get(*port, cfg_save_get<Reading::checked>, value) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_light_on(TdPort *port) {
    // Handle switches pass the same codes and on bytes as the default-port ones.
    return port ? switch_command(*port, "rc_light_on", cmd::kLight, 1) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_light_off(TdPort *port) {
    return port ? switch_command(*port, "rc_light_off", cmd::kLight, 0) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_radar_on(TdPort *port) {
    return port ? switch_command(*port, "rc_radar_on", cmd::kRadar, 1) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL rc_port_radar_off(TdPort *port) {
    return port ? switch_command(*port, "rc_radar_off", cmd::kRadar, 0) : TD_NO_PORT;
}

}  // extern "C"
