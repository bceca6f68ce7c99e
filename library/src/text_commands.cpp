// AT text commands: each writes one command ending in CR LF and reads the
// answer's status word, some with the first line of data; on the default
// port (td_*) and on a handle (td_port_*).
#include <cstdio>

#include "exchange.h"
#include "serial_port.h"
#include "tandor.h"
#include "text_reader.h"
#include "trace.h"

namespace tandor {

namespace {

// The commands end in CR LF; send_fixed leaves off the NUL that the literal adds.
constexpr char kNodeInfoCommand[] = "AT+SENDGETNODINFO\r\n";
constexpr char kFrameDataCommand[] = "AT+GETFRMDATA\r\n";
// The frame-data fields are read from a line of at least this many bytes.
constexpr int kFrameDataMinLength = 32;

// A fixed command, without the literal's terminating NUL.
template <int N>
int send_fixed(Port &port, const char (&text)[N]) {
    // N counts the NUL: "AT+GETFRMDATA\r\n" has 15 characters, so N is 16 and 15 bytes are sent.
    return send_command(port, reinterpret_cast<const uint8_t *>(text), N - 1);
}

// Lamp functions switched for the lamps at area, group and address, by
// TD_SWITCH_* and on (1) or off (0).
constexpr const char *kSwitchNames[][2] = {
    {"LTOFF", "LTON"}, {"FLASHOFF", "FLASHON"}, {"MESHOFF", "MESHON"}, {"SENSOROFF", "SENSORON"}};

// The text has the form "AT+NAME=area,group,addr\r\n"; LTON for 1, 2, 3 gives "AT+LTON=1,2,3\r\n".
// The result is the reply's status, with no line copied, and the write count is not used.
int addressed_command(Port &port, const char *name, int area, int group, int addr) {
    char text[64];  // the longest, AT+SENSOROFF with three 11-character numbers, is 50
    const int length = std::snprintf(text, sizeof text, "AT+%s=%d,%d,%d\r\n", name, area, group, addr);
    send_command(port, reinterpret_cast<const uint8_t *>(text), length);
    return read_text_reply(port, nullptr, nullptr);
}

uint32_t little_endian(const uint8_t *bytes, int count) {
    uint32_t value = 0;
    // Building from the last byte down makes bytes[0] the least significant: {0x34, 0x12} gives
    // 0x1234.
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// The frame-data fields into the outputs that are given; 0.
int take_fields(const uint8_t *line, uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6, uint8_t *byte_18,
                FrameDataPair *pair_7) {
    // Each field sits at a fixed offset, up to offset 18, inside the 32 bytes that both callers
    // require before calling; a null output skips its field.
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

int node_info(Port &port) {
    send_fixed(port, kNodeInfoCommand);
    // Only the status is returned; any data line in the answer is ignored.
    return read_text_reply(port, nullptr, nullptr);
}

int frame_data(Port &port, uint8_t *line_out, int *line_len) {
    // Without both outputs nothing is sent; the port gets no_exchange, and 0 is returned.
    if (line_out == nullptr || line_len == nullptr) {
        no_exchange(port);
        return 0;
    }
    send_fixed(port, kFrameDataCommand);
    return read_text_reply(port, line_out, line_len);
}

int frame_data_fields(Port &port, uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6, uint8_t *byte_18,
                      FrameDataPair *pair_7) {
    send_fixed(port, kFrameDataCommand);
    uint8_t line[kLineCapacity];
    int length = 0;
    // read_frame_data accepts only an answer shaped as a data line of at least 32 bytes ending in
    // the frame-data ending; a status-only or differently shaped answer gives -1.
    if (read_frame_data(port, line, &length, kFrameDataMinLength) != FrameDataAnswer::frame_data) return -1;
    return take_fields(line, value_0, byte_5, byte_6, byte_18, pair_7);
}

int raw_command(Port &port, const char *command) {
    // The trace's result is what comes back for a null command, since no command is written then.
    const int printed = trace(port, "td_dll_at_send_cmd\r\n");
    no_exchange(port);
    if (command == nullptr) return printed;
    // Its answer is read by the next reader of a text answer.
    settle_line(port, kTextAnswer);
    const int outcome = send_text(port, command);
    expect_answer(port, kTextAnswer);
    return outcome;
}

int raw_answer(Port &port, uint8_t *line_out, int *line_len) {
    trace(port, "td_dll_at_get_resp_buf\r\n");
    // The answer of the command td_dll_at_send_cmd wrote; without one, any
    // text answer that is no earlier command's.
    if (!ledger_awaits(port.ledger, kTextAnswer)) ledger_expect(port.ledger, kTextAnswer, monotonic_us());
    return read_text_reply(port, line_out, line_len);
}

}  // namespace

}  // namespace tandor

using namespace tandor;

extern "C" {

TANDOR_API int TANDOR_CALL td_light_on(int area, int group, int addr) {
    // The default-port exports name the switch directly; td_port_switch picks the same names from
    // kSwitchNames.
    return addressed_command(default_port(), "LTON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_light_off(int area, int group, int addr) {
    return addressed_command(default_port(), "LTOFF", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_flash_on(int area, int group, int addr) {
    return addressed_command(default_port(), "FLASHON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_flash_off(int area, int group, int addr) {
    return addressed_command(default_port(), "FLASHOFF", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_mesh_on(int area, int group, int addr) {
    return addressed_command(default_port(), "MESHON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_mesh_off(int area, int group, int addr) {
    return addressed_command(default_port(), "MESHOFF", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_sensor_on(int area, int group, int addr) {
    return addressed_command(default_port(), "SENSORON", area, group, addr);
}
TANDOR_API int TANDOR_CALL td_sensor_off(int area, int group, int addr) {
    return addressed_command(default_port(), "SENSOROFF", area, group, addr);
}

TANDOR_API int TANDOR_CALL td_at_send_get_nodinfo(void) { return node_info(default_port()); }

TANDOR_API int TANDOR_CALL td_at_get_frm_data(uint8_t *line_out, int *line_len) {
    return frame_data(default_port(), line_out, line_len);
}

TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                    uint8_t *byte_18, FrameDataPair *pair_7) {
    Port &port = default_port();
    send_fixed(port, kFrameDataCommand);
    uint8_t line[kLineCapacity];
    int length = 0;
    // A looser check than the _ex form: any answer with status kStatusOk whose first non-status
    // line is at least 32 bytes. If the first line is a status line, length stays 0 and the result
    // is -1.
    if (read_text_reply(port, line, &length) != kStatusOk || length < kFrameDataMinLength) return -1;
    return take_fields(line, value_0, byte_5, byte_6, byte_18, pair_7);
}

TANDOR_API int TANDOR_CALL td_at_get_frm_parse_data_ex(uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                       uint8_t *byte_18, FrameDataPair *pair_7) {
    return frame_data_fields(default_port(), value_0, byte_5, byte_6, byte_18, pair_7);
}

TANDOR_API int TANDOR_CALL td_dll_at_send_cmd(const char *command) { return raw_command(default_port(), command); }

TANDOR_API int TANDOR_CALL td_dll_at_get_resp_buf(uint8_t *line_out, int *line_len) {
    return raw_answer(default_port(), line_out, line_len);
}

TANDOR_API int TANDOR_CALL td_dll_test(int test_value) {
    // The result is whatever trace returns for the formatted line.
    return trace(default_port(), "tandor dll test ok: %d\r\n", test_value);
}

// The same commands on a handle; frame data is read the checked way.

TANDOR_API int TANDOR_CALL td_port_switch(TdPort *port, int function, int on, int area, int group, int addr) {
    if (!port) return TD_NO_PORT;
    // on selects the column of kSwitchNames and function the row, so both are checked before they
    // are used as indexes.
    if (function < TD_SWITCH_LIGHT || function > TD_SWITCH_SENSOR || (on != 0 && on != 1)) return TD_NO_FUNCTION;
    return addressed_command(*port, kSwitchNames[function][on], area, group, addr);
}
// Each handle export returns TD_NO_PORT for a null handle before it touches any port.
TANDOR_API int TANDOR_CALL td_port_node_info(TdPort *port) { return port ? node_info(*port) : TD_NO_PORT; }
TANDOR_API int TANDOR_CALL td_port_frame_data(TdPort *port, uint8_t *line_out, int *line_len) {
    return port ? frame_data(*port, line_out, line_len) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL td_port_frame_data_fields(TdPort *port, uint16_t *value_0, uint8_t *byte_5, uint8_t *byte_6,
                                                     uint8_t *byte_18, FrameDataPair *pair_7) {
    return port ? frame_data_fields(*port, value_0, byte_5, byte_6, byte_18, pair_7) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL td_port_send_command(TdPort *port, const char *command) {
    return port ? raw_command(*port, command) : TD_NO_PORT;
}
TANDOR_API int TANDOR_CALL td_port_read_answer(TdPort *port, uint8_t *line_out, int *line_len) {
    return port ? raw_answer(*port, line_out, line_len) : TD_NO_PORT;
}

}  // extern "C"
