/*
 * Writes the line with a single fwrite, and POSIX stdio locks the stream for each call.
 */
#include "trace_capture.h"

namespace tandorctl {

void write_trace_line(const char *text, int length) { std::fwrite(text, 1, std::size_t(length), stderr); }

}  // namespace tandorctl
