#include "stdout_capture.h"

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define lseek _lseek
#define read _read
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace tandor::test {

namespace {

// A temporary file that goes away with its descriptor, read and written as
// bytes (no newline translation on Windows).
int open_temporary() {
#ifdef _WIN32
    char folder[MAX_PATH];
    char name[MAX_PATH];
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "tds", 0, name) == 0) return -1;
    return _open(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);
#else
    char name[] = "/tmp/tandor-stdout-XXXXXX";
    const int file = mkstemp(name);
    if (file >= 0) unlink(name);
    return file;
#endif
}

const int kStdout = fileno(stdout);

}  // namespace

StdoutCapture::StdoutCapture() {
    file_ = open_temporary();
    if (file_ < 0) throw std::runtime_error("StdoutCapture: no temporary file");
    fflush(stdout);
    saved_ = dup(kStdout);
    dup2(file_, kStdout);
}

StdoutCapture::~StdoutCapture() {
    if (saved_ >= 0) take();
    close(file_);
}

std::string StdoutCapture::take() {
    fflush(stdout);
    dup2(saved_, kStdout);
    close(saved_);
    saved_ = -1;
    std::string text;
    char chunk[4096];
    lseek(file_, 0, SEEK_SET);
    for (int n; (n = static_cast<int>(read(file_, chunk, sizeof chunk))) > 0;) text.append(chunk, static_cast<size_t>(n));
    return text;
}

}  // namespace tandor::test
