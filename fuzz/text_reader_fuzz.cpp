// The text-answer reader through td_dll_at_get_resp_buf and
// td_at_get_frm_data: an answer cut into pieces at chosen polls, perhaps
// with a read given up, into a caller's line buffer of exactly
// TD_TEXT_LINE_CAPACITY bytes and a length, each followed by canaries.
// Checked against text_model.h: the status, the line and its length, and
// that nothing is written when the reader gives up or beyond the line.
//
// Input: op (bit 0: td_at_get_frm_data), flags (bit 0: no line buffer,
// bit 1: no length, bit 2: a read goes pending, bits 4-7: its number), then
// pieces (see reply_script.h).
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "reply_script.h"
#include "tandor.h"
#include "text_model.h"

using namespace tandor::fuzz;

namespace {

constexpr char kFrameDataCommand[] = "AT+GETFRMDATA\r\n";

struct LineBuffer {
    uint8_t bytes[TD_TEXT_LINE_CAPACITY];
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const bool frame_data = data[0] & 1;
    const uint8_t flags = data[1];
    const bool with_line = !(flags & 1);
    const bool with_length = !(flags & 2);
    ReplyScript script;
    if (flags & 4) script.pending_read = flags >> 4;
    read_pieces(data + 2, size - 2, script);

    ReplyPort port(script);
    // On the heap, so that a write past the canaries meets ASan's red zone.
    auto line = std::make_unique<Guarded<LineBuffer>>();
    Guarded<int> length;
    uint8_t *line_out = with_line ? line->value.bytes : nullptr;
    int *line_len = with_length ? &length.value : nullptr;
    const int result = frame_data ? td_at_get_frm_data(line_out, line_len) : td_dll_at_get_resp_buf(line_out, line_len);

    FUZZ_CHECK(line->canary_intact(), "bytes behind the %d-byte line buffer were written", TD_TEXT_LINE_CAPACITY);
    FUZZ_CHECK(length.canary_intact(), "bytes behind the line length were written");

    if (frame_data && (!with_line || !with_length)) {
        FUZZ_CHECK(result == 0, "a missing pointer gave %d", result);
        FUZZ_CHECK(port.written().empty() && line->untouched() && length.untouched(),
                   "a missing pointer, yet the call acted");
        return 0;
    }
    const std::vector<uint8_t> expected_request =
        frame_data ? std::vector<uint8_t>(kFrameDataCommand, kFrameDataCommand + sizeof kFrameDataCommand - 1)
                   : std::vector<uint8_t>();
    FUZZ_CHECK(port.written() == expected_request, "%zu bytes written", port.written().size());

    const TextModel model = text_model(script, expected_request);
    FUZZ_CHECK(result == model.status, "status %d, model %d", result, model.status);
    if (!model.complete) {
        FUZZ_CHECK(line->untouched() && length.untouched(), "no answer, yet the outputs were written");
        return 0;
    }
    if (with_length) {
        const int expected = model.delivered && with_line ? static_cast<int>(model.line.size()) : 0;
        FUZZ_CHECK(length.value == expected, "line length %d, model %d", length.value, expected);
        FUZZ_CHECK(length.value >= 0 && length.value <= TD_TEXT_LINE_CAPACITY, "line length %d", length.value);
    }
    if (with_line) {
        const size_t delivered = model.delivered ? model.line.size() : 0;
        FUZZ_CHECK(delivered == 0 || std::memcmp(line->value.bytes, model.line.data(), delivered) == 0,
                   "the line's bytes differ from the model's");
        for (size_t i = delivered; i < sizeof line->value.bytes; ++i)
            FUZZ_CHECK(line->value.bytes[i] == Guarded<LineBuffer>::kFill, "byte %zu behind the line was written", i);
    }
    return 0;
}
