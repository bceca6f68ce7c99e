/*
 * Redirects the process's standard output descriptor into a temporary file that has no name once
 * opened, then reads it back in take(). The constructor flushes stdio, keeps a duplicate of the
 * original descriptor in saved_ and points stdout's descriptor at the file. take() flushes again,
 * puts the duplicate back and reads the file from its start. The destructor calls take() only if
 * it has not run yet, so saved_ being -1 marks a finished capture.
 */
#include "stdout_capture.h"

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cstdlib>
#include <unistd.h>
#endif

namespace tandor::test {

namespace {

// The descriptor calls under their names on each platform.
#ifdef _WIN32
int stdout_fd() { return _fileno(stdout); }
int dup_fd(int fd) { return _dup(fd); }
void redirect(int from, int to) { _dup2(from, to); }
void close_fd(int fd) { _close(fd); }
void rewind_fd(int fd) { _lseek(fd, 0, SEEK_SET); }
int read_fd(int fd, char *chunk, unsigned size) { return _read(fd, chunk, size); }
#else
int stdout_fd() { return fileno(stdout); }
int dup_fd(int fd) { return dup(fd); }
void redirect(int from, int to) { dup2(from, to); }
void close_fd(int fd) { close(fd); }
void rewind_fd(int fd) { lseek(fd, 0, SEEK_SET); }
int read_fd(int fd, char *chunk, unsigned size) { return static_cast<int>(read(fd, chunk, size)); }
#endif

// A temporary file that goes away with its descriptor, read and written as
// bytes (no newline translation on Windows).
int open_temporary() {
#ifdef _WIN32
    char folder[MAX_PATH];
    char name[MAX_PATH];
    // A unique value of 0 makes GetTempFileNameA create the file, and _O_TEMPORARY deletes it when
    // its last descriptor closes.
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "tds", 0, name) == 0) return -1;
    return _open(name, _O_RDWR | _O_BINARY | _O_TRUNC | _O_TEMPORARY);
#else
    char name[] = "/tmp/tandor-stdout-XXXXXX";
    const int file = mkstemp(name);
    // Unlinking at once leaves the file reachable only through the returned descriptor.
    if (file >= 0) unlink(name);
    return file;
#endif
}

}  // namespace

StdoutCapture::StdoutCapture() {
    file_ = open_temporary();
    if (file_ < 0) throw std::runtime_error("StdoutCapture: no temporary file");
    // Flushing first keeps text buffered before the capture out of the file.
    fflush(stdout);
    saved_ = dup_fd(stdout_fd());
    redirect(file_, stdout_fd());
}

StdoutCapture::~StdoutCapture() {
    if (saved_ >= 0) take();
    close_fd(file_);
}

std::string StdoutCapture::take() {
    fflush(stdout);
    redirect(saved_, stdout_fd());
    close_fd(saved_);
    saved_ = -1;
    std::string text;
    char chunk[4096];
    rewind_fd(file_);
    // Reads 4096-byte chunks until read returns 0 at the end or a negative value on error.
    for (int n; (n = read_fd(file_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    return text;
}

}  // namespace tandor::test
