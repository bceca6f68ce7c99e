#include "trace_capture.h"

#include <fcntl.h>
#include <io.h>

#include <mutex>

namespace tandorctl {

// As the library wrote it: a text-mode stderr would put a second CR before
// the LF of each "\r\n". One thread at a time switches the mode.
void write_trace_line(const char *text, int length) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    std::fflush(stderr);
    const int mode = _setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(text, 1, std::size_t(length), stderr);
    std::fflush(stderr);
    if (mode != -1) _setmode(_fileno(stderr), mode);
}

}  // namespace tandorctl
