// The process's serial port: opening, closing and the write primitives.
#pragma once

#include <cstdint>

namespace tandor {

// Counted write; the bytes written, 0 when the write failed.
int send_bytes(const uint8_t *bytes, int count);
// Counted write; its outcome: 1 when written (at once, or after a write that
// went pending completed), 0 when a pending write then failed, otherwise the
// platform's error code of the failed write.
int send_with_outcome(const uint8_t *bytes, uint32_t count);
// send_with_outcome of a NUL-terminated text, without its terminator.
int send_text(const char *text);

}  // namespace tandor
