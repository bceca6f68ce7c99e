// Splits the byte stream from the host into register requests and AT text
// lines. Anything else is skipped and reported, so that a valid request
// after garbage is still found:
// - 0x55 starts a register frame: 55 5A LEN CMD DATA CHK with LEN 2..13;
//   a wrong second byte or LEN skips the header, a wrong checksum the frame.
// - other printable ASCII starts a text line that ends in CR LF (at most
//   kMaxTextLine bytes); a control byte or a request header inside it breaks
//   it off.
// - any other byte is garbage.
// Input that stays incomplete is dropped by flush() after an idle gap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct InputEvent {
    enum class Kind { frame, text, bad_checksum, skipped };
    Kind kind;
    const uint8_t *bytes;
    size_t count;
    const char *reason;  // why bytes were skipped
};

class InputSink {
public:
    virtual void on_input(const InputEvent &event) = 0;

protected:
    ~InputSink() = default;
};

class RequestParser {
public:
    static constexpr size_t kMaxTextLine = 128;

    void feed(const uint8_t *data, size_t count, InputSink &sink);
    void flush(InputSink &sink);  // drops incomplete input after an idle gap
    bool pending() const { return held_ > 0; }

private:
    // Handles the bytes at the front; returns how many it consumed (0: wait).
    size_t take_frame(InputSink &sink);
    size_t take_text(InputSink &sink);
    size_t take_garbage(InputSink &sink);
    size_t skip(InputSink &sink, size_t count, const char *reason);

    uint8_t buffer_[256];
    size_t held_ = 0;
};

}  // namespace sim
