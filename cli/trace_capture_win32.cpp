#include "trace_capture.h"

#include <fcntl.h>
#include <io.h>

namespace tandorctl {

// As the library wrote it: a text-mode stderr would put a second CR before
// the LF of each "\r\n".
void write_trace_line(const char *text, int length) {
    std::fflush(stderr);
    const int mode = _setmode(_fileno(stderr), _O_BINARY);
    std::fwrite(text, 1, std::size_t(length), stderr);
    std::fflush(stderr);
    if (mode != -1) _setmode(_fileno(stderr), mode);
}

}  // namespace tandorctl
