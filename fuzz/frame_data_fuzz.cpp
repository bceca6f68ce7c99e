// The frame-data parser, td_at_get_frm_parse_data: an answer to
// AT+GETFRMDATA cut into pieces at chosen polls, with any of the five
// outputs given, each followed by canaries. Checked against text_model.h:
// 0 and every given field taken from the first line when the answer is OK
// with a line of 32 bytes or more, else -1 and no output written.
//
// Input: which outputs are given (bits 0-4: value_0, byte_5, byte_6,
// byte_18, pair_7), flags (bit 2: a read goes pending, bits 4-7: its
// number), then pieces (see reply_script.h).
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "reply_script.h"
#include "tandor.h"
#include "text_model.h"

using namespace tandor::fuzz;

namespace {

constexpr char kFrameDataCommand[] = "AT+GETFRMDATA\r\n";

uint32_t little_endian(const std::vector<uint8_t> &line, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) value |= static_cast<uint32_t>(line[at + i]) << (8 * i);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t given = data[0];
    const uint8_t flags = data[1];
    ReplyScript script;
    if (flags & 4) script.pending_read = flags >> 4;
    read_pieces(data + 2, size - 2, script);

    ReplyPort port(script);
    Guarded<uint16_t> value_0;
    Guarded<uint8_t> byte_5, byte_6, byte_18;
    Guarded<FrameDataPair> pair_7;
    const int result = td_at_get_frm_parse_data(
        given & 1 ? &value_0.value : nullptr, given & 2 ? &byte_5.value : nullptr, given & 4 ? &byte_6.value : nullptr,
        given & 8 ? &byte_18.value : nullptr, given & 16 ? &pair_7.value : nullptr);

    FUZZ_CHECK(value_0.canary_intact() && byte_5.canary_intact() && byte_6.canary_intact() && byte_18.canary_intact() &&
                   pair_7.canary_intact(),
               "bytes behind an output were written");
    const std::vector<uint8_t> request(kFrameDataCommand, kFrameDataCommand + sizeof kFrameDataCommand - 1);
    FUZZ_CHECK(port.written() == request, "%zu bytes written", port.written().size());

    const TextModel model = text_model(script, request);
    const bool taken = model.complete && model.status == 0 && model.delivered && model.line.size() >= 32;
    FUZZ_CHECK(result == (taken ? 0 : -1), "result %d, model %d", result, taken ? 0 : -1);
    if (!taken) {
        FUZZ_CHECK(value_0.untouched() && byte_5.untouched() && byte_6.untouched() && byte_18.untouched() &&
                       pair_7.untouched(),
                   "result -1, yet an output was written");
        return 0;
    }
    const std::vector<uint8_t> &line = model.line;
    FUZZ_CHECK(given & 1 ? value_0.value == little_endian(line, 0, 2) : value_0.untouched(), "value_0 %u",
               value_0.value);
    FUZZ_CHECK(given & 2 ? byte_5.value == line[5] : byte_5.untouched(), "byte_5 %u", byte_5.value);
    FUZZ_CHECK(given & 4 ? byte_6.value == line[6] : byte_6.untouched(), "byte_6 %u", byte_6.value);
    FUZZ_CHECK(given & 8 ? byte_18.value == line[18] : byte_18.untouched(), "byte_18 %u", byte_18.value);
    if (given & 16) {
        FUZZ_CHECK(pair_7.value.value_7 == little_endian(line, 7, 4) && pair_7.value.byte_11 == line[11],
                   "pair_7 %u %u", pair_7.value.value_7, pair_7.value.byte_11);
    } else {
        FUZZ_CHECK(pair_7.untouched(), "pair_7 written though not given");
    }
    return 0;
}
