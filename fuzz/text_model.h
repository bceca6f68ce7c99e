// Reference of the text-answer reader: complete at the first poll after
// which a status word stands whole in the received bytes (a full buffer
// without one keeps its later half); the status is the
// lowest code whose word occurs anywhere in them; the first line follows at
// most one leading CR LF and ends before the next CR LF, and is delivered
// only when it holds no status word.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "reply_script.h"

namespace tandor::fuzz {

constexpr const char *kModelWords[] = {"OK", "ERROR", "BUSY", "NOT SUPPORT", "INVALID COMMAND LINE"};
constexpr int kModelNoWord = 255;

inline int model_status(const uint8_t *bytes, size_t count) {
    for (int code = 0; code < 5; ++code) {
        const size_t length = std::strlen(kModelWords[code]);
        for (size_t at = 0; at + length <= count; ++at)
            if (std::memcmp(bytes + at, kModelWords[code], length) == 0) return code;
    }
    return kModelNoWord;
}

struct TextModel {
    bool complete = false;
    int status = 1;  // also when nothing complete came
    bool delivered = false;
    std::vector<uint8_t> line;  // when delivered
};

inline TextModel text_model(const ReplyScript &script, const std::vector<uint8_t> &echo = {}) {
    TextModel model;
    model.complete = receive_model(
        script,
        [&](std::vector<uint8_t> &held) {
            const int status = model_status(held.data(), held.size());
            if (status == kModelNoWord) {
                // A flood ahead of the answer: only its latest bytes can still belong to it.
                if (held.size() == kModelBufferSize) held.erase(held.begin(), held.begin() + kModelBufferSize / 2);
                return false;
            }
            model.status = status;
            size_t start = held.size() >= 2 && held[0] == '\r' && held[1] == '\n' ? 2 : 0;
            size_t end = start;
            while (end < held.size() && !(end + 1 < held.size() && held[end] == '\r' && held[end + 1] == '\n')) ++end;
            if (model_status(held.data() + start, end - start) == kModelNoWord) {
                model.delivered = true;
                model.line.assign(held.begin() + static_cast<long>(start), held.begin() + static_cast<long>(end));
            }
            return true;
        },
        echo);
    return model;
}

}  // namespace tandor::fuzz
