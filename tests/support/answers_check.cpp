/*
 * Makes one library call of a chosen family on a port and records its result: success, the value
 * reported, verdict and words, how long it took, and the controller's request count before and
 * after. broken_promise checks such a record against the controller's Seen list. random_treatment
 * draws how the scripted controller handles one request. Requests are numbered by the controller's
 * count of what it has seen, so the record holds only if nothing else talks to the controller
 * during the call.
 */
#include "answers_check.h"

#include <chrono>

namespace tandor::test {

namespace {

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The value the controller's answer to request carries, as the call reports it.
int expected_value(Family family, int request) {
    switch (family) {
        case Family::reg_read:
        case Family::dist_get:
        case Family::cfg_get: return ScriptedController::value_of(request, 1);
        case Family::lot_get:
        case Family::lux_get: return ScriptedController::value_of(request, 2);
        // For example, if value_of gives 4321, 104321 has digits '0' and '4' at indexes 1 and 2,
        // giving 48 + 256 * 52 = 13360. Adding 100000 pads values below 100000 to five digits.
        case Family::frame_data: {
            // Bytes 0 and 1 of the line, low first: its first two digits.
            const std::string digits = std::to_string(100000 + ScriptedController::value_of(request, 2));
            return digits[1] + 256 * digits[2];
        }
        // dist_set, lot_set and light_on carry no value to check, so -1 skips the value test.
        default: return -1;
    }
}

}  // namespace

Outcome call_family(TdPort *port, Family family, const ScriptedController &controller) {
    // The number the call's first request will get is the count seen before it.
    const int request = static_cast<int>(controller.seen().size());
    Outcome out{family, request, request, false, -1, 0, "", 0, 0};
    const int64_t start = now_us();
    int value = -1;
    switch (family) {
        // The register cycles through 0x10 to 0x17 with the request number, so request 11 reads
        // 0x13.
        case Family::reg_read: out.ok = rc_port_reg_r(port, 0x10 + request % 8, &value) == TD_GET_OK; break;
        case Family::dist_get: out.ok = rc_port_dist_get(port, &value) == TD_GET_OK; break;
        case Family::lot_get: out.ok = rc_port_lot_get(port, &value) == TD_GET_OK; break;
        case Family::lux_get: out.ok = rc_port_lux_get(port, &value) == TD_GET_OK; break;
        case Family::cfg_get: out.ok = rc_port_cfg_save_get(port, &value) == TD_GET_OK; break;
        // Setters return nothing examined here; success means their last exchange was answered.
        case Family::dist_set:
            rc_port_dist_set(port, 5);
            out.ok = td_port_last_exchange(port) == TD_EXCHANGE_ANSWERED;
            break;
        case Family::lot_set:
            rc_port_lot_set(port, 300);
            out.ok = td_port_last_exchange(port) == TD_EXCHANGE_ANSWERED;
            break;
        case Family::light_on: out.ok = td_port_switch(port, TD_SWITCH_LIGHT, 1, 1, 2, 3) == TD_AT_OK; break;
        case Family::frame_data: {
            uint16_t value_0 = 0;
            out.ok = td_port_frame_data_fields(port, &value_0, nullptr, nullptr, nullptr, nullptr) == 0;
            value = value_0;
            break;
        }
    }
    out.returned_us = now_us();
    out.took_us = out.returned_us - start;
    out.request_end = static_cast<int>(controller.seen().size());
    // A failed call never reports a value, whatever was written to value.
    out.value = out.ok ? value : -1;
    out.verdict = td_port_last_exchange(port);
    char words[TD_WORDS_CAPACITY];
    td_port_last_exchange_words(port, words, sizeof words);
    out.words = words;
    return out;
}

std::string broken_promise(const Outcome &out, const std::vector<Seen> &seen) {
    // kCallBoundUs is 4,000,000 µs; took_us / 1000 reports whole milliseconds.
    if (out.took_us > kCallBoundUs) return "took " + std::to_string(out.took_us / 1000) + " ms";
    if (!out.ok) {
        if (out.verdict == TD_EXCHANGE_ANSWERED) return "failed, yet the verdict says answered";
        // A failure keeps its promise when the verdict is not answered and words are given.
        return out.words.empty() ? "failed without words" : "";
    }
    // One of the requests the call wrote: answered before it returned, with
    // the value reported.
    std::string fault = "succeeded, but none of its requests reached the controller";
    // Success needs one of the call's requests answered by the time it returned and, where a value
    // is expected, matching it. fault keeps the last reason seen, or the first text when the range
    // is empty.
    for (int request = out.request; request < out.request_end && request < static_cast<int>(seen.size()); ++request) {
        const Seen &own = seen[static_cast<size_t>(request)];
        const int expected = expected_value(out.family, request);
        // answered_us 0 marks a request that was never answered.
        if (own.answered_us == 0 || own.answered_us > out.returned_us) {
            fault = "succeeded before its own answer was sent: another request's answer";
        } else if (expected >= 0 && out.value != expected) {
            fault = "value " + std::to_string(out.value) +
                    " belongs to another request (own: " + std::to_string(expected) + ")";
        } else {
            fault.clear();
            break;
        }
    }
    if (!fault.empty()) return fault;
    if (out.verdict != TD_EXCHANGE_ANSWERED) return "succeeded, yet the verdict says otherwise";
    return "";
}

Treatment random_treatment(std::mt19937 &random, int number) {
    // Each chance() draws from the generator, so reordering these steps changes every later
    // treatment for a seed.
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    Treatment how;
    // 60 percent of requests keep the default treatment and draw nothing further.
    if (chance(60)) return how;  // prompt, clean
    // The late case is 1000 to 2899 ms, under the 2.9 s limit; otherwise 0 to 299 ms.
    how.latency_ms = chance(30) ? 1000 + static_cast<int>(random() % 1900) : static_cast<int>(random() % 300);
    how.lost = chance(15);
    if (chance(20)) {
        // The answer comes in 2 to 4 pieces with gaps of 0 to 79 ms.
        how.pieces = 2 + static_cast<int>(random() % 3);
        how.piece_gap_ms = static_cast<int>(random() % 80);
    }
    if (chance(20)) {
        // 1 to 10 junk bytes come 0 to 199 ms apart.
        how.junk_before = 1 + static_cast<int>(random() % 10);
        how.junk_gap_ms = static_cast<int>(random() % 200);
    }
    if (chance(10)) how.glitch = chance(50) ? 0x00 : 0xFF;
    if (chance(10)) how.foreign_before = true;
    if (chance(5)) how.hold_until = number + 1;
    how.text_tail_later = chance(20);
    return how;
}

}  // namespace tandor::test
