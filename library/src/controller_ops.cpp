// The controller's register operations: one request frame each, then an
// acknowledgement, a reply frame or nothing.
#include <cstdio>

#include "frame_codec.h"
#include "tandor.h"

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

// Full wire length of replies with one and with two data bytes.
constexpr int kByteReplyLength = 6;
constexpr int kWordReplyLength = 7;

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
    send_request(code, 2, low(value), high(value));
    return wait_ack();
}

// Reads a reply frame into reply; 0 when decoded, 1 when nothing came.
int read_reply(RegisterFrame &reply, uint8_t code, int min_len, int data_count = 0, uint8_t data0 = 0) {
    send_request(code, data_count, data0);
    reply = RegisterFrame{};
    return read_frame_reply(reply, min_len);
}

int reg_read(int address, int *value) {
    std::printf("rc_reg_r\r\n");
    RegisterFrame reply;
    if (read_reply(reply, cmd::kRegRead, kByteReplyLength, 1, low(address)) != 0) return 1;
    *value = reply.data[0];
    return 0;
}

int dist_get(int *value) {
    std::printf("rc_dist_get\r\n");
    RegisterFrame reply;
    if (read_reply(reply, cmd::kDistGet, kByteReplyLength) != 0) return 1;
    *value = reply.data[0];
    return 0;
}

// Light-on time and lux threshold answer the same way; only the trace differs.
int word_get(uint8_t code, const char *trace_name, int *value) {
    RegisterFrame reply;
    if (read_reply(reply, code, kWordReplyLength) != 0) return 1;
    *value = reply.data[0] + 256 * reply.data[1];
    std::printf("%s, para1=%d, para2=%d, val=%d\r\n", trace_name, reply.data[0], reply.data[1], *value);
    return 0;
}

int lot_get(int *value) { return word_get(cmd::kLotGet, "rc_lot_get", value); }
int lux_get(int *value) { return word_get(cmd::kLuxGet, "rc_lux_get", value); }

int cfg_save_get(int *value) {
    RegisterFrame reply;
    if (read_reply(reply, cmd::kCfgSaveGet, kByteReplyLength) != 0) return 1;
    *value = reply.data[0];
    std::printf("rc_cfg_save_get, para1=%d, val=%d\r\n", reply.data[0], *value);
    return 0;
}

// The plain getters answer 1 for no reply, like a value of 1.
int value_or_one(int (*get)(int *)) {
    int value = 0;
    return get(&value) == 0 ? value : 1;
}

int checked_get(int (*get)(int *), int *value) { return value ? get(value) : -1; }

// Lamp and radar switches go out unacknowledged; the write outcome is the result.
int switch_command(const char *trace_name, uint8_t code, uint8_t on) {
    std::printf("%s\r\n", trace_name);
    return send_request(code, 1, on);
}

}  // namespace

}  // namespace tandor

using namespace tandor;

extern "C" {

TANDOR_API int TANDOR_CALL rc_reg_w(int address, int value) {
    std::printf("rc_reg_w\r\n");
    send_request(cmd::kRegWrite, 2, low(address), low(value));
    return wait_ack();
}

TANDOR_API int TANDOR_CALL rc_reg_r(int address) {
    int value = 0;
    return reg_read(address, &value) == 0 ? value : 1;
}

TANDOR_API int TANDOR_CALL rc_reg_r_ex(int address, int *value) {
    return value ? reg_read(address, value) : -1;
}

TANDOR_API int TANDOR_CALL rc_dist_set(int distance) {
    std::printf("rc_dist_set: %d\r\n", low(distance));
    send_request(cmd::kDistSet, 1, low(distance));
    return wait_ack();
}

TANDOR_API int TANDOR_CALL rc_dist_get(void) { return value_or_one(dist_get); }
TANDOR_API int TANDOR_CALL rc_dist_get_ex(int *value) { return checked_get(dist_get, value); }

TANDOR_API int TANDOR_CALL rc_lot_set(int light_on_time) {
    std::printf("rc_lot_set: %d\r\n", word_of(light_on_time));
    return set_word(cmd::kLotSet, light_on_time);
}

TANDOR_API int TANDOR_CALL rc_lot_get(void) { return value_or_one(lot_get); }
TANDOR_API int TANDOR_CALL rc_lot_get_ex(int *value) { return checked_get(lot_get, value); }

TANDOR_API int TANDOR_CALL rc_lux_set(int lux_threshold) {
    std::printf("rc_lux_set: %d\r\n", word_of(lux_threshold));
    return set_word(cmd::kLuxSet, lux_threshold);
}

TANDOR_API int TANDOR_CALL rc_lux_get(void) { return value_or_one(lux_get); }
TANDOR_API int TANDOR_CALL rc_lux_get_ex(int *value) { return checked_get(lux_get, value); }

TANDOR_API int TANDOR_CALL rc_cfg_save_set(int flag) {
    std::printf("rc_cfg_save_set: %d\r\n", low(flag));
    return send_request(cmd::kCfgSave, 1, low(flag));
}

TANDOR_API int TANDOR_CALL rc_cfg_save_get(void) { return value_or_one(cfg_save_get); }
TANDOR_API int TANDOR_CALL rc_cfg_save_get_ex(int *value) { return checked_get(cfg_save_get, value); }

TANDOR_API int TANDOR_CALL rc_light_on(void) { return switch_command("rc_light_on", cmd::kLight, 1); }
TANDOR_API int TANDOR_CALL rc_light_off(void) { return switch_command("rc_light_off", cmd::kLight, 0); }
TANDOR_API int TANDOR_CALL rc_radar_on(void) { return switch_command("rc_radar_on", cmd::kRadar, 1); }
TANDOR_API int TANDOR_CALL rc_radar_off(void) { return switch_command("rc_radar_off", cmd::kRadar, 0); }

}  // extern "C"
