// AT text commands: each writes one command ending in CR LF and reads the
// answer's status word, some with the first line of data.
#include <cstdio>

#include "exchange.h"
#include "port.h"
#include "serial_port.h"
#include "tandor.h"
#include "text_reader.h"
#include "trace.h"

namespace tandor {

namespace {

constexpr char kNodeInfoCommand[] = "AT+SENDGETNODINFO\r\n";
constexpr char kFrameDataCommand[] = "AT+GETFRMDATA\r\n";
// The frame-data fields are read from a line of at least this many bytes.
constexpr int kFrameDataMinLength = 32;

// Input still waiting when a command goes out: the plain commands read it
// as the start of their answer; the checked ones drop it.
enum class Input { keep, drop_stale };

// Every command here is followed by a read of its answer.
int send_fixed(const char *text, int length, Input input = Input::keep) {
    settle_line();
    if (input == Input::drop_stale) discard_input();
    return send_bytes(reinterpret_cast<const uint8_t *>(text), length);
}

// A fixed command, without the literal's terminating NUL.
template <int N>
int send_fixed(const char (&text)[N], Input input = Input::keep) {
    return send_fixed(text, N - 1, input);
}

// Lamp functions switched for the lamps at area, group and address.
int addressed_command(const char *name, int area, int group, int addr) {
    char text[64];  // the longest, AT+SENSOROFF with three 11-character numbers, is 50
    const int length = std::snprintf(text, sizeof text, "AT+%s=%d,%d,%d\r\n", name, area, group, addr);
    send_fixed(text, length);
    return read_text_reply(nullptr, nullptr);
}

uint32_t little_endian(const uint8_t *bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The frame-data fields into the outputs that are given; 0.
int take_fields(const uint8_t *line, uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6, uint8_t *byte_18,
                FrameDataPair *pair_7) {
    if (value_0) *value_0 = static_cast<uint16_t>(little_endian(line, 2));
    if (byte_5) *byte_5 = line[5];
    if (byte_6) *byte_6 = line[6];
    if (pair_7) {
        pair_7->value_7 = little_endian(line + 7, 4);
        pair_7->byte_11 = line[11];
    }
    if (byte_18) *byte_18 = line[18];
    return 0;
}

}  // namespace

}  // namespace tandor

using namespace tandor;

extern "C" {

TANDOR_API int TANDOR_CALL td_light_on(int area, int group, int addr) {
    return addressed_command("LTON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_light_off(int area, int group, int addr) {
    return addressed_command("LTOFF", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_flash_on(int area, int group, int addr) {
    return addressed_command("FLASHON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_flash_off(int area, int group, int addr) {
    return addressed_command("FLASHOFF", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_mesh_on(int area, int group, int addr) {
    return addressed_command("MESHON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_mesh_off(int area, int group, int addr) {
    return addressed_command("MESHOFF", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_sensor_on(int area, int group, int addr) {
    return addressed_command("SENSORON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_sensor_off(int area, int group, int addr) {
    return addressed_command("SENSOROFF", area, group, addr);
}

TANDOR_API int TANDOR_CALL td_at_send_get_nodinfo(void) {
    send_fixed(kNodeInfoCommand);
    return read_text_reply(nullptr, nullptr);
}

TANDOR_API int TANDOR_CALL td_at_get_frm_data(uint8_t *line_out, int *line_len) {
    if (line_out == nullptr || line_len == nullptr) {
        set_exchange_verdict(TD_EXCHANGE_NONE);
        return 0;
    }
    send_fixed(kFrameDataCommand);
    return read_text_reply(line_out, line_len);
}

TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                    uint8_t *byte_18, FrameDataPair *pair_7) {
    send_fixed(kFrameDataCommand);
    uint8_t line[kLineCapacity];
    int length = 0;
    if (read_text_reply(line, &length) != kStatusOk || length < kFrameDataMinLength) return -1;
    return take_fields(line, value_0, byte_5, byte_6, byte_18, pair_7);
}

TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data_ex(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                       uint8_t *byte_18, FrameDataPair *pair_7) {
    send_fixed(kFrameDataCommand, Input::drop_stale);
    uint8_t line[kLineCapacity];
    int length = 0;
    if (read_frame_data(line, &length, kFrameDataMinLength) != FrameDataAnswer::frame_data) return -1;
    return take_fields(line, value_0, byte_5, byte_6, byte_18, pair_7);
}

TANDOR_API int TANDOR_CALL td_dll_at_send_cmd(const char *command) {
    const int printed = trace("td_dll_at_send_cmd\r\n");
    set_exchange_verdict(TD_EXCHANGE_NONE);
    if (command == nullptr) return printed;
    settle_line();  // its answer is read by td_dll_at_get_resp_buf
    return send_text(command);
}

TANDOR_API int TANDOR_CALL td_dll_at_get_resp_buf(uint8_t *line_out, int *line_len) {
    trace("td_dll_at_get_resp_buf\r\n");
    return read_text_reply(line_out, line_len);
}

TANDOR_API int TANDOR_CALL td_dll_test(int test_value) { return trace("tandor dll test ok: %d\r\n", test_value); }

}  // extern "C"
