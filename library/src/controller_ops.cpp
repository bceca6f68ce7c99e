// The controller's register operations: one request frame each, then an
// acknowledgement, a reply frame or nothing.
#include "exchange.h"
#include "frame_exchange.h"
#include "port.h"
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
constexpr uint8_t kRadar = 0xD1;
}  // namespace cmd

// Requests carry at most two data bytes here.
int send_request(uint8_t code, int data_count = 0, uint8_t data0 = 0, uint8_t data1 = 0) {
    RegisterFrame request{};
    request.sync = kFrameSync;
    request.dir = kDirRequest;
    request.len = static_cast<uint8_t>(data_count + 2);
    request.cmd = code;
    request.data[0] = data0;
    request.data[1] = data1;
    request.checksum = frame_checksum(request);
    return send_frame(request);
}

uint8_t low(int value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t high(int value) { return static_cast<uint8_t>((value >> 8) & 0xFF); }
int word_of(int value) { return value & 0xFFFF; }

// An acknowledged 16-bit setting, low byte first.
int set_word(uint8_t code, int value) {
    settle_line();
    send_request(code, 2, low(value), high(value));
    return wait_ack(code);
}

// The plain getters take the first reply frame as it comes, as they always
// have; the checked ones drop stale input first and take only the valid
// answer to their own request.
enum class Reading { lenient, checked };

// Reads a reply with data_count data bytes into reply; 0 when read, else
// TD_GET_NO_ANSWER or (checked only) TD_GET_BAD_ANSWER.
template <Reading how>
int read_reply(RegisterFrame &reply, uint8_t code, int data_count, int request_data_count = 0, uint8_t data0 = 0) {
    reply = RegisterFrame{};
    if (how == Reading::lenient) {
        settle_line();
        send_request(code, request_data_count, data0);
        return read_frame_reply(reply, data_count + 5, code, data_count);  // min_len: the reply's full wire length
    }
    // An answer that may be an earlier request's is asked for once more: a
    // read changes nothing on the controller.
    for (int attempt = 0;; ++attempt) {
        settle_line();
        discard_input();
        send_request(code, request_data_count, data0);
        switch (read_checked_reply(reply, code, data_count)) {
            case CheckedAnswer::valid: return TD_GET_OK;
            case CheckedAnswer::none: return TD_GET_NO_ANSWER;
            case CheckedAnswer::damaged: return TD_GET_BAD_ANSWER;
            case CheckedAnswer::unattributable:
                if (attempt > 0) return TD_GET_BAD_ANSWER;
                break;
        }
    }
}

template <Reading how>
int reg_read(int address, int *value) {
    trace("rc_reg_r\r\n");
    RegisterFrame reply;
    const int result = read_reply<how>(reply, cmd::kRegRead, 1, 1, low(address));
    if (result != 0) return result;
    *value = reply.data[0];
    return 0;
}

template <Reading how>
int dist_get(int *value) {
    trace("rc_dist_get\r\n");
    RegisterFrame reply;
    const int result = read_reply<how>(reply, cmd::kDistGet, 1);
    if (result != 0) return result;
    *value = reply.data[0];
    return 0;
}

// Light-on time and lux threshold answer the same way; only the trace differs.
template <Reading how>
int word_get(uint8_t code, const char *trace_name, int *value) {
    RegisterFrame reply;
    const int result = read_reply<how>(reply, code, 2);
    if (result != 0) return result;
    *value = reply.data[0] + 256 * reply.data[1];
    trace("%s, para1=%d, para2=%d, val=%d\r\n", trace_name, reply.data[0], reply.data[1], *value);
    return 0;
}

template <Reading how>
int lot_get(int *value) {
    return word_get<how>(cmd::kLotGet, "rc_lot_get", value);
}
template <Reading how>
int lux_get(int *value) {
    return word_get<how>(cmd::kLuxGet, "rc_lux_get", value);
}

template <Reading how>
int cfg_save_get(int *value) {
    RegisterFrame reply;
    const int result = read_reply<how>(reply, cmd::kCfgSaveGet, 1);
    if (result != 0) return result;
    *value = reply.data[0];
    trace("rc_cfg_save_get, para1=%d, val=%d\r\n", reply.data[0], *value);
    return 0;
}

// The plain getters answer 1 for no reply, like a value of 1.
int value_or_one(int (*get)(int *)) {
    int value = 0;
    return get(&value) == 0 ? value : 1;
}

// A NULL value: nothing is sent, nothing waited for.
int null_value() {
    set_exchange_verdict(TD_EXCHANGE_NONE);
    return TD_GET_NULL_VALUE;
}

int checked_get(int (*get)(int *), int *value) { return value ? get(value) : null_value(); }

// Commands that the controller does not acknowledge: the write outcome is
// the result, and no answer is waited for.
int unacknowledged(uint8_t code, uint8_t data) {
    set_exchange_verdict(TD_EXCHANGE_NONE);
    return send_request(code, 1, data);
}

int switch_command(const char *trace_name, uint8_t code, uint8_t on) {
    trace("%s\r\n", trace_name);
    return unacknowledged(code, on);
}

}  // namespace

}  // namespace tandor

using namespace tandor;

extern "C" {

TANDOR_API int TANDOR_CALL rc_reg_w(int address, int value) {
    trace("rc_reg_w\r\n");
    settle_line();
    send_request(cmd::kRegWrite, 2, low(address), low(value));
    return wait_ack(cmd::kRegWrite);
}

TANDOR_API int TANDOR_CALL rc_reg_r(int address) {
    int value = 0;
    return reg_read<Reading::lenient>(address, &value) == 0 ? value : 1;
}

TANDOR_API int TANDOR_CALL rc_reg_r_ex(int address, int *value) {
    return value ? reg_read<Reading::checked>(address, value) : null_value();
}

TANDOR_API int TANDOR_CALL rc_dist_set(int distance) {
    trace("rc_dist_set: %d\r\n", low(distance));
    settle_line();
    send_request(cmd::kDistSet, 1, low(distance));
    return wait_ack(cmd::kDistSet);
}

TANDOR_API int TANDOR_CALL rc_dist_get(void) { return value_or_one(dist_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_dist_get_ex(int *value) { return checked_get(dist_get<Reading::checked>, value); }

TANDOR_API int TANDOR_CALL rc_lot_set(int light_on_time) {
    trace("rc_lot_set: %d\r\n", word_of(light_on_time));
    return set_word(cmd::kLotSet, light_on_time);
}

TANDOR_API int TANDOR_CALL rc_lot_get(void) { return value_or_one(lot_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_lot_get_ex(int *value) { return checked_get(lot_get<Reading::checked>, value); }

TANDOR_API int TANDOR_CALL rc_lux_set(int lux_threshold) {
    trace("rc_lux_set: %d\r\n", word_of(lux_threshold));
    return set_word(cmd::kLuxSet, lux_threshold);
}

TANDOR_API int TANDOR_CALL rc_lux_get(void) { return value_or_one(lux_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_lux_get_ex(int *value) { return checked_get(lux_get<Reading::checked>, value); }

TANDOR_API int TANDOR_CALL rc_cfg_save_set(int flag) {
    trace("rc_cfg_save_set: %d\r\n", low(flag));
    return unacknowledged(cmd::kCfgSave, low(flag));
}

TANDOR_API int TANDOR_CALL rc_cfg_save_get(void) { return value_or_one(cfg_save_get<Reading::lenient>); }
TANDOR_API int TANDOR_CALL rc_cfg_save_get_ex(int *value) { return checked_get(cfg_save_get<Reading::checked>, value); }

TANDOR_API int TANDOR_CALL rc_light_on(void) { return switch_command("rc_light_on", cmd::kLight, 1); }
TANDOR_API int TANDOR_CALL rc_light_off(void) { return switch_command("rc_light_off", cmd::kLight, 0); }
TANDOR_API int TANDOR_CALL rc_radar_on(void) { return switch_command("rc_radar_on", cmd::kRadar, 1); }
TANDOR_API int TANDOR_CALL rc_radar_off(void) { return switch_command("rc_radar_off", cmd::kRadar, 0); }

}  // extern "C"
