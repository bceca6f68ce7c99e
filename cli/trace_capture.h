// The library prints trace lines to the process's stdout. This keeps them
// off the program's own output: fd 1 points at a scratch file while the
// library runs, and the program writes its values to a copy of the real
// stdout.
#pragma once

#include <sys/types.h>
#include <cstdio>
#include <string>

namespace tandorctl {

class TraceCapture {
public:
    // verbose: hand the captured lines on to stderr.
    explicit TraceCapture(bool verbose);
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    bool ready() const { return output_ != nullptr; }

    // The program's own stdout.
    std::FILE *output() const { return output_; }

    // The trace lines printed since the last call.
    std::string take();

private:
    bool verbose_;
    int saved_stdout_ = -1;
    std::FILE *scratch_ = nullptr;
    std::FILE *output_ = nullptr;
    off_t read_offset_ = 0;  // how far take() has read the scratch file
};

}  // namespace tandorctl
