#include "trace_capture.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tandorctl {
namespace {

// msvcrt's tmpfile() puts its file into the root of the current drive,
// where a user often may not write: use the user's temporary folder. The
// file is binary, so the trace lines keep their line endings byte for byte;
// "T" keeps it in the cache, "D" deletes it when the last handle closes.
std::FILE *scratch_file() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return nullptr;
    if (GetTempFileNameW(folder, L"tdc", 0, name) == 0) return nullptr;
    std::FILE *file = _wfopen(name, L"w+bTD");
    if (!file) DeleteFileW(name);
    return file;
}

}  // namespace

TraceCapture::TraceCapture(bool verbose) : verbose_(verbose) {
    std::fflush(stdout);
    saved_stdout_ = _dup(_fileno(stdout));
    scratch_ = scratch_file();
    if (saved_stdout_ < 0 || !scratch_ || _dup2(_fileno(scratch_), _fileno(stdout)) != 0) return;
    // The program's own output keeps the console's text mode (CR LF lines).
    output_ = _fdopen(_dup(saved_stdout_), "w");
}

TraceCapture::~TraceCapture() {
    take();
    if (output_) std::fclose(output_);
    if (saved_stdout_ >= 0) {
        _dup2(saved_stdout_, _fileno(stdout));
        _close(saved_stdout_);
    }
    if (scratch_) std::fclose(scratch_);
}

std::string TraceCapture::take() {
    std::string lines;
    if (!scratch_) return lines;
    std::fflush(stdout);
    // stdout is a duplicate of this file's handle and shares its position:
    // reading up to the end leaves it where the next trace line goes.
    const int fd = _fileno(scratch_);
    if (_lseek(fd, read_offset_, SEEK_SET) < 0) return lines;
    char buffer[4096];
    for (int n; (n = _read(fd, buffer, sizeof buffer)) > 0;) {
        lines.append(buffer, std::size_t(n));
        read_offset_ += n;
    }
    if (verbose_ && !lines.empty()) {
        // As the library wrote them: a text-mode stderr would put a second
        // CR before the LF of each "\r\n".
        std::fflush(stderr);
        const int mode = _setmode(_fileno(stderr), _O_BINARY);
        std::fputs(lines.c_str(), stderr);
        std::fflush(stderr);
        if (mode != -1) _setmode(_fileno(stderr), mode);
    }
    return lines;
}

}  // namespace tandorctl
