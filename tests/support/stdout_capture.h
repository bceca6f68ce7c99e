// The one stdout capture of the tests: what the process prints to standard
// output (the library's trace lines) between construction and take(). The
// descriptor itself is redirected to a temporary file, so printf from any
// module is caught. Builds on POSIX and with MinGW.
#pragma once

#include <string>

namespace tandor::test {

// The library's trace line when a reply wait spent its whole poll budget.
inline constexpr char kTimeoutTrace[] = "timeout: 16002\n";

class StdoutCapture {
public:
    StdoutCapture();   // flushes stdout and redirects it
    ~StdoutCapture();  // restores stdout if take() was not called
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Flushes, restores stdout and returns everything printed meanwhile.
    std::string take();

private:
    int saved_ = -1;
    int file_ = -1;
};

// Runs an action and returns what it printed on standard output.
template <typename Action>
std::string printed_by(Action &&action) {
    StdoutCapture capture;
    action();
    return capture.take();
}

// A library call's result with the trace lines it printed.
struct Traced {
    int result;
    std::string trace;
};

template <typename Call>
Traced traced(Call &&call) {
    StdoutCapture capture;
    const int result = call();
    return {result, capture.take()};
}

}  // namespace tandor::test
