/*
 * Drives the telnet client session for a serial line. set_line queues the framing and control
 * settings, line_acknowledged and line_as_asked check the four settings in kChecked against the
 * server's answers, and purge with holding runs the purge state. That state leaves unlearned
 * through purge_learned, enters awaiting on a purge to a server that acknowledges, and leaves
 * awaiting through holding. While awaiting, the codec is told to cut at the purge acknowledgement,
 * and receive hands that cut to the caller.
 */
#include "com_port_session.h"

#include <initializer_list>
#include <iterator>

namespace tandor {

namespace {

// A setting whose acknowledgement is checked: its command code and its value width in bytes.
struct CheckedSetting {
    uint8_t command;
    size_t length;
};
// The settings whose acknowledgement the open waits for, in the order sent.
constexpr CheckedSetting kChecked[] = {
    {telnet::kSetBaudRate, 4},
    {telnet::kSetDataSize, 1},
    {telnet::kSetParity, 1},
    {telnet::kSetStopSize, 1},
};

}  // namespace

void ComPortSession::start() {
    *this = ComPortSession{};
    telnet_.start();
}

bool ComPortSession::command(uint8_t code, uint32_t value, size_t length) {
    uint8_t bytes[4];
    // Big-endian, low length bytes of value; length is at most 4. 9600 with length 4 gives 00 00
    // 25 80.
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(value >> (8 * (length - 1 - i)));
    // The old acknowledgement is forgotten first, so acknowledged() can only report this
    // request's.
    telnet_.forget_acknowledgement(code);
    return telnet_.send_command(code, bytes, length);
}

bool ComPortSession::ask_baud_rate() { return command(telnet::kSetBaudRate, 0, 4); }

bool ComPortSession::set_line(uint32_t baud) {
    baud_ = baud;
    // Values line up with kChecked by index: baud, 8 data bits, no parity, one stop bit.
    const uint32_t values[] = {baud, 8, telnet::kParityNone, telnet::kStopSizeOne};
    for (size_t i = 0; i < std::size(kChecked); ++i) {
        if (!command(kChecked[i].command, values[i], kChecked[i].length)) return false;
    }
    for (const uint8_t control : {telnet::kControlNoFlow, telnet::kControlDtrOff, telnet::kControlRtsOff}) {
        if (!command(telnet::kSetControl, control, 1)) return false;
    }
    return true;
}

bool ComPortSession::line_acknowledged() const {
    for (const CheckedSetting &setting : kChecked) {
        if (!telnet_.acknowledged(setting.command)) return false;
    }
    return true;
}

bool ComPortSession::line_as_asked() const {
    const uint32_t values[] = {baud_, 8, telnet::kParityNone, telnet::kStopSizeOne};
    for (size_t i = 0; i < std::size(kChecked); ++i) {
        if (telnet_.acknowledged_value(kChecked[i].command) != values[i]) return false;
    }
    return true;
}

bool ComPortSession::purge(uint8_t which, int64_t now_ns) {
    if (!command(telnet::kPurgeData, which, 1)) return false;
    // Only unlearned returns true, asking the caller to learn; with a server that acknowledges,
    // line bytes are held until the acknowledgement that matches purges_sent(), or for
    // kPurgeHoldNs.
    switch (purge_) {
        case PurgeState::unlearned: return true;
        case PurgeState::acknowledging:
        case PurgeState::awaiting:
            purge_ = PurgeState::awaiting;
            awaited_purge_ = telnet_.purges_sent();
            hold_until_ns_ = now_ns + kPurgeHoldNs;
            telnet_.cut_at_purge_acknowledgement(true);
            return false;
        case PurgeState::not_acknowledging: return false;
    }
    return false;
}

void ComPortSession::purge_learned(bool acknowledged) {
    purge_ = acknowledged ? PurgeState::acknowledging : PurgeState::not_acknowledging;
}

// Ends a purge's hold once its acknowledgement came or its wait is over.
bool ComPortSession::holding(int64_t now_ns) {
    if (purge_ != PurgeState::awaiting) return false;
    // Counts compare: the n-th acknowledgement ends the hold for the n-th purge.
    if (telnet_.purges_acknowledged() >= awaited_purge_) {
        purge_ = PurgeState::acknowledging;
    } else if (now_ns >= hold_until_ns_) {
        // A hold that times out demotes the server, so later purges no longer wait.
        purge_ = PurgeState::not_acknowledging;
    } else {
        return true;
    }
    // Either way the codec stops cutting at purge acknowledgements.
    telnet_.cut_at_purge_acknowledgement(false);
    return false;
}

size_t ComPortSession::receive(const uint8_t *bytes, size_t count, uint8_t *data, bool *cut) {
    const size_t decoded = telnet_.receive(bytes, count, data);
    *cut = telnet_.cut();
    return decoded;
}

}  // namespace tandor
