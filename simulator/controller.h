// The lamp controller behind the register protocol: settings, saved flag,
// register file, lamp and radar state, and the answer to each request.
#pragma once

#include "frame.h"
#include "options.h"
#include "settings_store.h"
#include "wire_log.h"

#include <cstddef>
#include <cstdint>

namespace sim {

struct ReplyFaults {
    bool wrong_reply;   // answer as if another command of the same answer size had come
    bool bad_checksum;  // checksum of every reply one too high
    int ack_data;       // data bytes of an acknowledgement: its status, and zeros
    int spare_data;     // zero bytes behind a read's value
};

class Controller {
public:
    Controller(SettingsStore store, ReplyFaults faults, WireLog &log, Misstore misstore = {});

    // Carries out a request with a good checksum; writes its answer into reply
    // (room for kMaxFrameBytes) and returns the answer's length, 0 for none.
    size_t handle(const uint8_t *frame, uint8_t *reply);

private:
    enum class Action : uint8_t {
        write_register,
        read_register,
        set_value,
        get_value,
        save_or_clear,
        saved_flag,
        lamp,
        radar
    };
    enum class Value : uint8_t { none, distance, light_on_time, lux_threshold };
    struct Command {
        uint8_t code;
        Action action;
        Value value;
        uint8_t data_len;  // request data bytes needed
        uint8_t stand_in;  // whose answer --wrong-reply sends instead
    };
    static const Command kCommands[];
    static const Command *find(uint8_t code);

    size_t answer_get(const Command &command, const uint8_t *data, uint8_t *reply) const;
    size_t acknowledge(uint8_t code, uint8_t *reply) const;
    uint16_t value(Value which) const;
    void set_value(Value which, const uint8_t *data);
    uint16_t stored(long misstore, uint16_t sent, const char *what);
    void switch_state(const char *what, uint8_t flag, bool &state);

    SettingsStore store_;
    ReplyFaults faults_;
    Misstore misstore_;
    WireLog &log_;
    Settings settings_ = kDefaultSettings;
    bool saved_ = false;
    bool lamp_ = false;
    bool radar_ = false;
    uint8_t registers_[256] = {};
};

}  // namespace sim
