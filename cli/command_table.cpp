/*
 * Holds the table of commands that tandorctl accepts, and the code that runs each one through the
 * controller library and turns its return codes into an Outcome. Each entry gives the command's
 * words, three operand slots with their bounds, a help summary and a function to run. The last
 * four entries give nullptr there, followed by a standalone handler. The parser matches tokens
 * against these words and checks operands against these bounds before anything runs. The help
 * footer lists the entries in this same order.
 */
#include "command_table.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "escape.h"
#include "port_failure.h"
#include "standalone_commands.h"
#include "tandor.h"

namespace tandorctl {
namespace {

// Held as long long, like the parsed numbers they bound, so a lamp operand takes the full signed
// 32-bit range and the later int cast keeps its value.
constexpr long long kInt32Min = std::numeric_limits<int32_t>::min();
constexpr long long kInt32Max = std::numeric_limits<int32_t>::max();

// The fields run name, text flag, min, max. The help footer shows a range only when max is at most
// 65535, so these and the register bounds are listed there, while the 32-bit ones are not.
constexpr Operand kDistance{"N", false, TD_DIST_MIN, TD_DIST_MAX};
constexpr Operand kLightOnTime{"N", false, TD_LOT_MIN, TD_LOT_MAX};
constexpr Operand kLuxThreshold{"N", false, TD_LUX_MIN, TD_LUX_MAX};
constexpr Operand kRegAddress{"ADDR", false, 0, 255};
constexpr Operand kRegValue{"VALUE", false, 0, 255};
constexpr Operand kArea{"AREA", false, kInt32Min, kInt32Max};
constexpr Operand kGroup{"GROUP", false, kInt32Min, kInt32Max};
constexpr Operand kLampAddress{"ADDR", false, kInt32Min, kInt32Max};
// The controller's longest command is about 50 bytes. The library gives a
// write 100 ms a byte before it calls the port stalled, so a bounded text
// cannot hold a stalled port for long (128 bytes and CR LF: 13.5 s at most).
constexpr Operand kText{"TEXT", true, 0, 128};
// For a text operand, max 0 means no length limit: take_operand checks only that the word is not
// empty. The fifth field makes dump's FILE optional, so "dump" at the end of the line or before
// another command writes to stdout.
constexpr Operand kProfileFile{"FILE", true};
constexpr Operand kDumpFile{"FILE", true, 0, 0, true};

// Every command has three operand slots; single fills the first and leaves the rest default.
constexpr std::array<Operand, 3> kNone{};
constexpr std::array<Operand, 3> single(Operand o) { return {o, {}, {}}; }
constexpr std::array<Operand, 3> kLamp{kArea, kGroup, kLampAddress};

// Indexed by a text command's status; answered checks the bounds before it reads from it.
constexpr const char *kStatusWords[] = TD_AT_STATUS_WORDS;

// The verdict picks both the exit code and the opening words of the message; detail is appended
// after them, and no fields are returned.
Outcome failed_exchange(Verdict verdict, const std::string &detail) {
    return {exit_code_of(verdict), exchange_problem(verdict) + detail, {}, false};
}

Outcome silent(const std::string &detail) { return failed_exchange(Verdict::no_answer, detail); }

// Checked reads give 0 and the value when the controller answered.
Outcome reading(std::string_view name, int result, int value, const std::string &detail = "") {
    const Verdict verdict = getter_verdict(result);
    if (verdict != Verdict::ok) return failed_exchange(verdict, detail);
    return {ExitCode::ok, {}, {{name, value}}, false};
}

Outcome read_setting(std::string_view name, int (*get)(int *)) {
    int value = 0;
    const int result = get(&value);
    return reading(name, result, value);
}

// Any result other than 0 is reported as no answer, with " (no acknowledgement)" added.
Outcome acknowledged(int result) { return result == 0 ? Outcome{} : silent(" (no acknowledgement)"); }

// Unacknowledged frames: the library gives the write outcome, 1 when written,
// else the platform's error code (0: a pending write failed).
Outcome written(int result) {
    if (result == 1) return {};
    return {ExitCode::port_failed, "the port refused the write: " + port_failure_words(result), {}, false};
}

// A text command's answer status: 0 OK, 1 ERROR or nothing, 2-4 other words.
Outcome answered(int status, std::vector<Field> fields = {}) {
    const bool known = status >= 0 && status < int(std::size(kStatusWords));
    const std::string word = known ? kStatusWords[status] : "status " + std::to_string(status);
    if (status == TD_AT_OK) {
        fields.push_back({"status", word});
        return {ExitCode::ok, {}, std::move(fields), false};
    }
    return {ExitCode::refused, "the controller answered " + word, {}, status == TD_AT_ERROR};
}

Outcome read_register(const Invocation &call) {
    int value = 0;
    const int result = rc_reg_r_ex(int(call.numbers[0]), &value);
    return reading("value", result, value);
}

// Each template binds one library function, so the table can name set_value<rc_dist_set> and the
// like directly instead of writing a lambda for each.
template <int (*Set)(int)>
Outcome set_value(const Invocation &call) {
    return acknowledged(Set(int(call.numbers[0])));
}

template <int (*Send)()>
Outcome unacknowledged(const Invocation &) {
    return written(Send());
}

template <int (*Command)(int, int, int)>
Outcome lamp_switch(const Invocation &call) {
    return answered(Command(int(call.numbers[0]), int(call.numbers[1]), int(call.numbers[2])));
}

// Callers pass only a positive length, read back from the library into a buffer of
// TD_TEXT_LINE_CAPACITY bytes.
std::string_view bytes_of(const uint8_t *line, int length) {
    return {reinterpret_cast<const char *>(line), std::size_t(length)};
}

Outcome frame_fields(const Invocation &) {
    uint16_t value_0 = 0;
    uint8_t byte_5 = 0, byte_6 = 0, byte_18 = 0;
    FrameDataPair pair{};
    // A nonzero return from the parse call is reported as refused; no fields are returned then.
    if (td_at_get_frm_parse_data_ex(&value_0, &byte_5, &byte_6, &byte_18, &pair) != 0) {
        return {ExitCode::refused, "the controller answered without frame data", {}, true};
    }
    return {ExitCode::ok,
            {},
            {{"value_0", value_0},
             {"byte_5", byte_5},
             {"byte_6", byte_6},
             {"value_7", pair.value_7},
             {"byte_11", pair.byte_11},
             {"byte_18", byte_18}},
            false,
            true};
}

Outcome frame_raw(const Invocation &) {
    uint8_t line[TD_TEXT_LINE_CAPACITY] = {};
    int length = 0;
    const int status = td_at_get_frm_data(line, &length);
    std::vector<Field> fields;
    // An empty reply adds no "line" field, so only the status, or the refusal, is reported.
    if (length > 0) fields.push_back({"line", hex_bytes(bytes_of(line, length))});
    return answered(status, std::move(fields));
}

Outcome send_text(const Invocation &call) {
    // The operand is bounded at 128 bytes, so with CR LF at most 130 bytes are written. If the
    // send does not return 1, no reply is read and the write failure is reported.
    const std::string command = call.text + "\r\n";
    const int sent = td_dll_at_send_cmd(command.c_str());
    if (sent != 1) return written(sent);
    uint8_t line[TD_TEXT_LINE_CAPACITY] = {};
    int length = 0;
    const int status = td_dll_at_get_resp_buf(line, &length);
    std::vector<Field> fields;
    if (length > 0) fields.push_back({"line", ascii_text(bytes_of(line, length))});
    return answered(status, std::move(fields));
}

struct NamedGetter {
    const char *name;
    int (*get)(int *);
};

// The order here is the order of status's output lines.
constexpr NamedGetter kStatusReadings[] = {
    {"dist", rc_dist_get_ex}, {"lot", rc_lot_get_ex}, {"lux", rc_lux_get_ex}, {"saved", rc_cfg_save_get_ex}};

// One "name value" line per setting.
Outcome status(const Invocation &) {
    Outcome all;
    all.named = true;
    for (const auto &[name, get] : kStatusReadings) {
        int value = 0;
        const int result = get(&value);
        Outcome one = reading(name, result, value, std::string(" (") + name + ")");
        if (one.code != ExitCode::ok) return one;
        all.fields.push_back(one.fields.front());
    }
    return all;
}

using Call = const Invocation &;

// match_command keeps the entry with the most matching words, so "at frame --raw" wins over "at
// frame" whatever their order. missing_word lists the possible next words in the order they first
// appear here.
constexpr CommandInfo kCommands[] = {
    {"get dist", kNone, "print the detection distance", [](Call) { return read_setting("dist", rc_dist_get_ex); }},
    {"get lot", kNone, "print the light-on time", [](Call) { return read_setting("lot", rc_lot_get_ex); }},
    {"get lux", kNone, "print the lux threshold", [](Call) { return read_setting("lux", rc_lux_get_ex); }},
    {"get saved", kNone, "print the saved-settings flag",
     [](Call) { return read_setting("saved", rc_cfg_save_get_ex); }},
    {"status", kNone, "print dist, lot, lux and saved as name value lines", status},
    {"set dist", single(kDistance), "set the detection distance", set_value<rc_dist_set>},
    {"set lot", single(kLightOnTime), "set the light-on time", set_value<rc_lot_set>},
    {"set lux", single(kLuxThreshold), "set the lux threshold", set_value<rc_lux_set>},
    {"light on", kNone, "switch the lamp on", unacknowledged<rc_light_on>},
    {"light off", kNone, "switch the lamp off", unacknowledged<rc_light_off>},
    {"radar on", kNone, "switch the radar on", unacknowledged<rc_radar_on>},
    {"radar off", kNone, "switch the radar off", unacknowledged<rc_radar_off>},
    {"save", kNone, "store the settings in the controller", [](Call) { return written(rc_cfg_save_set(1)); }},
    {"clear", kNone, "clear the stored settings", [](Call) { return written(rc_cfg_save_set(0)); }},
    {"reg read", single(kRegAddress), "print a register of the controller", read_register},
    {"reg write",
     {kRegAddress, kRegValue, {}},
     "write a register of the controller",
     [](Call c) { return acknowledged(rc_reg_w(int(c.numbers[0]), int(c.numbers[1]))); }},
    {"at light on", kLamp, "switch lamps on", lamp_switch<td_light_on>},
    {"at light off", kLamp, "switch lamps off", lamp_switch<td_light_off>},
    {"at flash on", kLamp, "start lamps flashing", lamp_switch<td_flash_on>},
    {"at flash off", kLamp, "stop lamps flashing", lamp_switch<td_flash_off>},
    {"at mesh on", kLamp, "switch the mesh on", lamp_switch<td_mesh_on>},
    {"at mesh off", kLamp, "switch the mesh off", lamp_switch<td_mesh_off>},
    {"at sensor on", kLamp, "switch lamp sensors on", lamp_switch<td_sensor_on>},
    {"at sensor off", kLamp, "switch lamp sensors off", lamp_switch<td_sensor_off>},
    {"at nodeinfo", kNone, "ask the controller for node information",
     [](Call) { return answered(td_at_send_get_nodinfo()); }},
    {"at frame", kNone,
     "print the frame data fields, one NAME VALUE a line: value_0 byte_5 byte_6 value_7 byte_11 byte_18", frame_fields},
    {"at frame --raw", kNone, "print the frame data line as hex bytes", frame_raw},
    {"at send", {kText, {}, {}}, "send TEXT (at most 128 bytes) and CR LF, print the reply line and status", send_text},
    {"dump", single(kDumpFile), "write the settings as a profile to FILE (default: stdout)", nullptr, dump_command},
    {"apply", single(kProfileFile), "write profile FILE's settings, read each back, save if it says so", nullptr,
     apply_command},
    {"watch", kNone, "apply the --apply profile to each port that appears, until Ctrl-C", nullptr, watch_command},
    {"ports", kNone, "list the serial ports present (no -p needed)", nullptr, ports_command},
};

}  // namespace

// Exposes the array and its length.
CommandTable commands() { return {kCommands, std::size(kCommands)}; }

}  // namespace tandorctl
