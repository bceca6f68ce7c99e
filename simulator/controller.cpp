#include "controller.h"

namespace sim {

// Set codes are even, their get codes the next odd one. Stand-ins answer
// with the same number of data bytes, so only the command and value differ.
const Controller::Command Controller::kCommands[] = {
    {0x00, Action::write_register, Value::none, 2, 0x02},
    {0x01, Action::read_register, Value::none, 1, 0x03},
    {0x02, Action::set_value, Value::distance, 1, 0x04},
    {0x03, Action::get_value, Value::distance, 0, 0x09},
    {0x04, Action::set_value, Value::light_on_time, 2, 0x06},
    {0x05, Action::get_value, Value::light_on_time, 0, 0x07},
    {0x06, Action::set_value, Value::lux_threshold, 2, 0x00},
    {0x07, Action::get_value, Value::lux_threshold, 0, 0x05},
    {0x08, Action::save_or_clear, Value::none, 1, 0x08},
    {0x09, Action::saved_flag, Value::none, 0, 0x03},
    {0x0A, Action::lamp, Value::none, 1, 0x0A},
    {0xD1, Action::radar, Value::none, 1, 0xD1},
};

Controller::Controller(SettingsStore store, ReplyFaults faults, WireLog &log, Misstore misstore)
    : store_(std::move(store)), faults_(faults), misstore_(misstore), log_(log) {
    // The saved flag reported by command 0x09 starts as whatever load returns.
    saved_ = store_.load(settings_);
}

const Controller::Command *Controller::find(uint8_t code) {
    for (const Command &command : kCommands)
        if (command.code == code) return &command;
    return nullptr;
}

size_t Controller::handle(const uint8_t *frame, uint8_t *reply) {
    // frame[3] is CMD in the 55 5A LEN CMD DATA CHK layout.
    const Command *command = find(frame[3]);
    if (command == nullptr) {
        log_.note("SKIP", "unknown command 0x%02X", frame[3]);
        return 0;
    }
    const uint8_t *data = frame + 4;
    // LEN counts CMD and CHK, so LEN - 2 is the number of data bytes: write_register needs 2, so
    // its LEN must be at least 4.
    if (frame[2] - 2 < command->data_len) {
        log_.note("SKIP", "command 0x%02X needs %u data bytes", command->code, command->data_len);
        return 0;
    }
    const Command &answered = faults_.wrong_reply ? *find(command->stand_in) : *command;
    size_t length = 0;
    switch (command->action) {
        case Action::write_register:
            registers_[data[0]] = data[1];
            log_.note("EVENT", "register 0x%02X = 0x%02X", data[0], data[1]);
            length = acknowledge(answered.code, reply);
            break;
        case Action::set_value:
            set_value(command->value, data);
            length = acknowledge(answered.code, reply);
            break;
        case Action::read_register:
        case Action::get_value:
        case Action::saved_flag: length = answer_get(answered, data, reply); break;
        // Save and clear, lamp and radar build no reply, so length stays 0 and nothing is sent
        // back.
        case Action::save_or_clear:
            if (data[0] == 1) {
                store_.save(settings_);
                saved_ = true;
                log_.note("EVENT", "settings saved");
            } else if (data[0] == 0) {
                store_.erase();
                settings_ = kDefaultSettings;
                saved_ = false;
                log_.note("EVENT", "settings cleared");
            } else {
                log_.note("SKIP", "save flag %u", data[0]);
            }
            break;
        case Action::lamp: switch_state("lamp", data[0], lamp_); break;
        case Action::radar: switch_state("radar", data[0], radar_); break;
    }
    // Only a reply that was built gets this fault. The checksum is its last byte, so adding one
    // wraps 0xFF to 0x00.
    if (length > 0 && faults_.bad_checksum) ++reply[length - 1];
    return length;
}

size_t Controller::answer_get(const Command &command, const uint8_t *data, uint8_t *reply) const {
    uint16_t v = 0;
    size_t width = 1;
    if (command.action == Action::read_register) {
        v = registers_[data[0]];
    } else if (command.action == Action::saved_flag) {
        v = saved_ ? 1 : 0;
    } else {
        v = value(command.value);
        width = command.value == Value::distance ? 1 : 2;
    }
    // The value goes low byte first and the other eight bytes are zero, so spare_data adds up to
    // eight zeros behind a value of one or two bytes. For example, lux threshold 300 (0x012C) with
    // spare_data 1 sends 2C 01 00.
    const uint8_t bytes[2 + 8] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return build_reply(command.code, bytes, width + static_cast<size_t>(faults_.spare_data), reply);
}

size_t Controller::acknowledge(uint8_t code, uint8_t *reply) const {
    const uint8_t status_and_zeros[2] = {0, 0};
    // ack_data chooses how many zero bytes follow CMD: 0 gives the five-byte reply 55 A5 02 CMD
    // CHK, and 2 gives seven bytes.
    return build_reply(code, status_and_zeros, static_cast<size_t>(faults_.ack_data), reply);
}

uint16_t Controller::value(Value which) const {
    switch (which) {
        case Value::distance: return settings_.distance;
        case Value::light_on_time: return settings_.light_on_time;
        case Value::lux_threshold: return settings_.lux_threshold;
        case Value::none: break;
    }
    return 0;
}

// --misstore: the value kept instead of the one sent, logged beside it.
uint16_t Controller::stored(long misstore, uint16_t sent, const char *what) {
    // A negative value keeps what was sent.
    if (misstore < 0) return sent;
    log_.note("EVENT", "%s %u sent, %ld stored (misstore)", what, sent, misstore);
    return static_cast<uint16_t>(misstore);
}

void Controller::set_value(Value which, const uint8_t *data) {
    // Little-endian: the bytes 2C 01 give 300. Distance is one byte and uses only data[0].
    const uint16_t wide = static_cast<uint16_t>(data[0] | data[1] << 8);
    switch (which) {
        case Value::distance:
            settings_.distance = static_cast<uint8_t>(stored(misstore_.distance, data[0], "distance"));
            log_.note("EVENT", "distance = %u", settings_.distance);
            break;
        case Value::light_on_time:
            settings_.light_on_time = stored(misstore_.light_on_time, wide, "light-on time");
            log_.note("EVENT", "light-on time = %u", settings_.light_on_time);
            break;
        case Value::lux_threshold:
            settings_.lux_threshold = stored(misstore_.lux_threshold, wide, "lux threshold");
            log_.note("EVENT", "lux threshold = %u", settings_.lux_threshold);
            break;
        case Value::none: break;
    }
}

void Controller::switch_state(const char *what, uint8_t flag, bool &state) {
    if (flag > 1) {
        log_.note("SKIP", "%s flag %u", what, flag);
        return;
    }
    state = flag == 1;
    log_.note("EVENT", "%s %s", what, state ? "on" : "off");
}

}  // namespace sim
