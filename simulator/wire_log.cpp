#include "wire_log.h"

#include <cstdarg>

namespace sim {

WireLog::~WireLog() {
    if (out_ != stderr) fclose(out_);
}

bool WireLog::open(const char *path) {
    if (path == nullptr) return true;
    FILE *file = fopen(path, "a");
    if (file == nullptr) return false;
    out_ = file;
    return true;
}

void WireLog::stamp(const char *tag) {
    const Nanos t = now_ns() - start_;
    fprintf(out_, "%lld.%06lld %s", static_cast<long long>(t / kSecond),
            static_cast<long long>(t % kSecond / 1000), tag);
}

void WireLog::bytes(const char *tag, const uint8_t *data, size_t count, bool with_text, const char *why) {
    stamp(tag);
    for (size_t i = 0; i < count; ++i) fprintf(out_, " %02X", data[i]);
    if (with_text) {
        fputs(" \"", out_);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t c = data[i];
            if (c == '\r') fputs("\\r", out_);
            else if (c == '\n') fputs("\\n", out_);
            else if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') fputc(c, out_);
            else fprintf(out_, "\\x%02X", c);
        }
        fputc('"', out_);
    }
    if (why != nullptr) fprintf(out_, " (%s)", why);
    fputc('\n', out_);
    fflush(out_);
}

void WireLog::note(const char *tag, const char *format, ...) {
    stamp(tag);
    fputc(' ', out_);
    va_list args;
    va_start(args, format);
    vfprintf(out_, format, args);
    va_end(args);
    fputc('\n', out_);
    fflush(out_);
}

}  // namespace sim
