// The register-frame readers through the exports: a getter's request, then
// a reply cut into pieces at chosen polls, perhaps behind stale bytes and a
// read given up. Checked against a reference of the reader:
// - plain getters: the value of the first complete reply frame after the
//   request, decoded leniently (any CMD, no checksum test), or 1 when none
//   completes (stale bytes are read and dropped before the request);
// - checked getters (_ex): the strict contract: 0 only with the data of a
//   valid frame (header 55 A5, the request's CMD, LEN from the value's data
//   bytes + 2 to 13, a right checksum) among the reply's bytes, never without
//   one; 1 only when nothing but the echo of the request came, 2 only when
//   something else did (stale bytes do not count: they are discarded before
//   the request);
// - plain getters skip the echo of their request as the loop does;
// - always: the request's bytes on the wire, nothing written behind the
//   caller's value, and NULL answered with -1 and nothing sent.
//
// Input: op (mod 10: reg_r, dist, lot, lux, saved; +5 for the _ex forms),
// flags (bit 0: NULL value, bit 1: stale bytes, bit 2: a read goes pending,
// bits 4-7: its number), register address, [stale count, stale bytes],
// then pieces (see reply_script.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "reply_script.h"
#include "tandor.h"

using namespace tandor::fuzz;

namespace {

struct Getter {
    uint8_t cmd;
    int data_bytes;  // in the reply
    bool has_address;
    int (*plain)(int address);
    int (*checked)(int address, int *value);
};

const Getter kGetters[] = {
    {0x01, 1, true, [](int a) { return rc_reg_r(a); }, [](int a, int *v) { return rc_reg_r_ex(a, v); }},
    {0x03, 1, false, [](int) { return rc_dist_get(); }, [](int, int *v) { return rc_dist_get_ex(v); }},
    {0x05, 2, false, [](int) { return rc_lot_get(); }, [](int, int *v) { return rc_lot_get_ex(v); }},
    {0x07, 2, false, [](int) { return rc_lux_get(); }, [](int, int *v) { return rc_lux_get_ex(v); }},
    {0x09, 1, false, [](int) { return rc_cfg_save_get(); }, [](int, int *v) { return rc_cfg_save_get_ex(v); }},
};

uint8_t sum_of(const uint8_t *bytes, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

std::vector<uint8_t> request_of(const Getter &getter, uint8_t address) {
    std::vector<uint8_t> request = {0x55, 0x5A, static_cast<uint8_t>(getter.has_address ? 3 : 2), getter.cmd};
    if (getter.has_address) request.push_back(address);
    request.push_back(sum_of(request.data(), request.size()));
    return request;
}

int value_of(const Getter &getter, const uint8_t *data) {
    return getter.data_bytes == 1 ? data[0] : data[0] + 256 * data[1];
}

// The lenient reader: after min_len bytes, the first 55 A5 within the first
// 128 positions is the header (what precedes it is dropped); the frame is
// complete with LEN + 3 bytes and its data go into a zeroed record.
struct LenientModel {
    bool complete = false;
    uint8_t data[11] = {};
};

LenientModel lenient_model(const Getter &getter, const ReplyScript &script, const std::vector<uint8_t> &echo) {
    LenientModel model;
    const size_t min_len = getter.data_bytes == 1 ? 6 : 7;
    model.complete = receive_model(
        script,
        [&](std::vector<uint8_t> &held) {
            if (held.size() < min_len) return false;
            size_t header = 0;
            const size_t last = held.size() - 2 < 127 ? held.size() - 2 : 127;
            while (header <= last && !(held[header] == 0x55 && held[header + 1] == 0xA5)) ++header;
            if (header > last) return false;
            held.erase(held.begin(), held.begin() + static_cast<long>(header));
            if (held.size() < 3 || held[2] + 3u > held.size()) return false;
            const size_t count = held[2] > 2 ? held[2] - 2u : 0u;
            for (size_t i = 0; i < count && i < 11; ++i) model.data[i] = held[4 + i];
            return true;
        },
        echo);
    return model;
}

// What the strict reader may answer: the values of the valid frames among
// the reply's bytes, and whether anything but the request's echo came.
struct StrictModel {
    std::vector<int> values;
    bool only_echo = true;
};

StrictModel strict_model(const Getter &getter, const ReplyScript &script, const std::vector<uint8_t> &echo) {
    StrictModel model;
    const std::vector<uint8_t> bytes = reply_bytes(script);
    model.only_echo = bytes.size() <= echo.size() && std::equal(bytes.begin(), bytes.end(), echo.begin());
    for (size_t at = 0; at + 5 <= bytes.size(); ++at) {
        const uint8_t *frame = bytes.data() + at;
        const size_t len = frame[2];
        if (frame[0] != 0x55 || frame[1] != 0xA5 || frame[3] != getter.cmd) continue;
        if (len < 2u + static_cast<size_t>(getter.data_bytes) || len > 13 || at + len + 3 > bytes.size()) continue;
        if (sum_of(frame, len + 2) == frame[len + 2]) model.values.push_back(value_of(getter, frame + 4));
    }
    return model;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const int op = data[0] % 10;
    const uint8_t flags = data[1];
    const uint8_t address = data[2];
    const bool checked = op >= 5;
    const Getter &getter = kGetters[op % 5];
    const bool null_value = checked && (flags & 1);
    size_t at = 3;

    ReplyScript script;
    if ((flags & 2) && at < size) {
        const size_t count = data[at++];
        const size_t take = count < size - at ? count : size - at;
        script.stale.assign(data + at, data + at + take);
        at += take;
    }
    // Stale bytes are read before the request, which would move the number
    // of the pending read, and a checked getter's verdict does not model a
    // read given up: those combinations are not played.
    if ((flags & 4) && !checked && script.stale.empty()) script.pending_read = flags >> 4;
    read_pieces(data + at, size - at, script);

    ReplyPort port(script);
    Guarded<int> value;
    int result = 0;
    if (!checked) {
        result = getter.plain(address);
    } else {
        result = getter.checked(address, null_value ? nullptr : &value.value);
    }
    FUZZ_CHECK(value.canary_intact(), "bytes behind the caller's value were written");

    if (null_value) {
        FUZZ_CHECK(result == TD_GET_NULL_VALUE, "NULL value gave %d", result);
        FUZZ_CHECK(port.written().empty(), "NULL value, yet %zu bytes were sent", port.written().size());
        return 0;
    }
    const std::vector<uint8_t> request = request_of(getter, address);
    FUZZ_CHECK(port.written() == request, "the request went out as %zu other bytes", port.written().size());

    if (checked) {
        const StrictModel model = strict_model(getter, script, request);
        FUZZ_CHECK(result == TD_GET_OK || result == TD_GET_NO_ANSWER || result == TD_GET_BAD_ANSWER, "strict result %d",
                   result);
        FUZZ_CHECK(result != TD_GET_NO_ANSWER || model.only_echo, "no answer, yet other bytes came");
        FUZZ_CHECK(result != TD_GET_BAD_ANSWER || !model.only_echo, "a damaged answer, yet only the echo came");
        if (result == TD_GET_OK) {
            bool among = false;
            for (int candidate : model.values) among = among || candidate == value.value;
            FUZZ_CHECK(among, "strict value %d is no valid frame's", value.value);
        } else {
            FUZZ_CHECK(value.untouched(), "result %d, yet the value was written", result);
        }
        return 0;
    }

    const LenientModel model = lenient_model(getter, script, request);
    const int expected = model.complete ? value_of(getter, model.data) : 1;
    FUZZ_CHECK(result == expected, "cmd %02X gave %d, model %d", getter.cmd, result, expected);
    return 0;
}
