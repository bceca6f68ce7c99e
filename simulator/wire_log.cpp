/*
 * Writes timestamped log lines to standard error or to a file opened for appending. Each line goes
 * through begin() for the time and tag, put() for its pieces, and end() for the newline and flush.
 * put() and note() add the characters printed to written_, which begin() compares with the limit.
 * Because the limit is checked only when a line starts, the line that crosses it is finished, and
 * the next one becomes the final LIMIT line.
 */
#include "wire_log.h"

#include <cstdarg>

namespace sim {

WireLog::~WireLog() {
    // Only a file from open() is closed; standard error is left open.
    if (out_ != stderr) fclose(out_);
}

bool WireLog::open(const char *path, long long limit) {
    limit_ = limit;
    // The limit is set before this return, so it applies to standard error as well.
    if (path == nullptr) return true;
    FILE *file = fopen(path, "a");
    if (file == nullptr) return false;
    out_ = file;
    return true;
}

void WireLog::put(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vfprintf(out_, format, args);
    va_end(args);
    if (n > 0) written_ += n;
}

bool WireLog::begin(const char *tag) {
    if (stopped_) return false;
    if (written_ >= limit_) {
        // One last line says why the log ends here.
        stopped_ = true;
        tag = "LIMIT";
    }
    const Nanos t = now_ns() - start_;
    // The time prints as seconds and microseconds; for example, 1,234,567,890 ns prints as
    // 1.234567.
    put("%lld.%06lld %s", static_cast<long long>(t / kSecond), static_cast<long long>(t % kSecond / 1000), tag);
    if (stopped_) {
        put(" log limit reached (%lld bytes)\n", limit_);
        fflush(out_);
        return false;
    }
    return true;
}

void WireLog::end() {
    put("\n");
    fflush(out_);
}

void WireLog::bytes(const char *tag, const uint8_t *data, size_t count, bool with_text, const char *why) {
    if (!begin(tag)) return;
    for (size_t i = 0; i < count; ++i) put(" %02X", data[i]);
    if (with_text) {
        put(" \"");
        for (size_t i = 0; i < count; ++i) {
            const uint8_t c = data[i];
            // Quote and backslash are escaped along with CR and LF so the quoted text reads
            // unambiguously; other non-printable bytes appear as \xNN.
            if (c == '\r')
                put("\\r");
            else if (c == '\n')
                put("\\n");
            else if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
                put("%c", c);
            else
                put("\\x%02X", c);
        }
        put("\"");
    }
    if (why != nullptr) put(" (%s)", why);
    end();
}

void WireLog::note(const char *tag, const char *format, ...) {
    if (!begin(tag)) return;
    put(" ");
    va_list args;
    va_start(args, format);
    // The caller's text goes straight to vfprintf because put() takes a format, not a va_list, so
    // it is counted here by hand.
    const int n = vfprintf(out_, format, args);
    va_end(args);
    if (n > 0) written_ += n;
    end();
}

}  // namespace sim
