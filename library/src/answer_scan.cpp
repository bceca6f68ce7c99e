/*
 * Scans received bytes for the first whole answer, trying at each offset a reply frame first and
 * then a status word. It also remembers the first offset where bytes may still grow into an
 * answer, so the caller can keep them for the next scan.
 */
#include "answer_scan.h"

#include <cstring>

#include "answer_ledger.h"
#include "frame_codec.h"
#include "text_reader.h"

namespace tandor {

namespace {

// The status word that begins at bytes, whole: its length; 0 when none does;
// -1 when the bytes end inside what may still become one.
int status_word_at(const uint8_t *bytes, int count) {
    bool may_grow = false;
    for (const char *word : kStatusWords) {
        const int length = static_cast<int>(std::strlen(word));
        // Only the bytes present are compared, so a prefix of a word gives -1 rather than 0.
        const int compared = count < length ? count : length;
        if (std::memcmp(bytes, word, static_cast<size_t>(compared)) != 0) continue;
        if (compared == length) return length;
        may_grow = true;
    }
    return may_grow ? -1 : 0;
}

}  // namespace

Scan find_answer(const uint8_t *bytes, int count, FoundAnswer *answer, int *keep_from) {
    int partial_from = -1;
    for (int at = 0; at < count; ++at) {
        const int frame = whole_reply_frame(bytes + at, count - at);
        if (frame > 0) {
            *answer = {at, at + frame, bytes[at + 3]};
            return Scan::found;
        }
        const int word = status_word_at(bytes + at, count - at);
        if (word > 0) {
            *answer = {0, at + word, kTextAnswer};
            return Scan::found;
        }
        // Only the first such offset is kept, so nothing from there on is dropped.
        if ((frame == 0 || word < 0) && partial_from < 0) partial_from = at;
    }
    if (partial_from < 0) return Scan::nothing;
    *keep_from = partial_from;
    return Scan::partial;
}

int status_word_end(const uint8_t *bytes, int count) {
    for (int at = 0; at < count; ++at) {
        const int word = status_word_at(bytes + at, count - at);
        if (word > 0) return at + word;
    }
    return 0;
}

}  // namespace tandor
