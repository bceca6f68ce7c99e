#include "stdout_capture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace tandor::test {

StdoutCapture::StdoutCapture() {
    char name[] = "/tmp/tandor-stdout-XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) throw std::runtime_error("StdoutCapture: no temporary file");
    unlink(name);  // lives only as long as the descriptor
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
    if (saved_ >= 0) take();
    close(file_);
}

std::string StdoutCapture::take() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    for (off_t at = 0; (n = pread(file_, chunk, sizeof chunk, at)) > 0; at += n) text.append(chunk, static_cast<size_t>(n));
    return text;
}

}  // namespace tandor::test
