#include "trace_capture.h"

#include <fcntl.h>
#include <unistd.h>

namespace tandorctl {

TraceCapture::TraceCapture(bool verbose) : verbose_(verbose) {
    std::fflush(stdout);
    // Close-on-exec, so a child such as the simulator does not hold them open.
    saved_stdout_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    scratch_ = std::tmpfile();
    if (saved_stdout_ < 0 || !scratch_ || dup2(fileno(scratch_), STDOUT_FILENO) < 0) return;
    fcntl(fileno(scratch_), F_SETFD, FD_CLOEXEC);
    output_ = fdopen(fcntl(saved_stdout_, F_DUPFD_CLOEXEC, 0), "w");
}

TraceCapture::~TraceCapture() {
    take();
    if (output_) std::fclose(output_);
    if (saved_stdout_ >= 0) {
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
    }
    if (scratch_) std::fclose(scratch_);
}

std::string TraceCapture::take() {
    std::string lines;
    if (!scratch_) return lines;
    std::fflush(stdout);
    char buffer[4096];
    for (ssize_t n; (n = pread(fileno(scratch_), buffer, sizeof buffer, read_offset_)) > 0;) {
        lines.append(buffer, std::size_t(n));
        read_offset_ += n;
    }
    if (verbose_ && !lines.empty()) std::fputs(lines.c_str(), stderr);
    return lines;
}

}  // namespace tandorctl
