// Captures what the process prints to standard output (the library's trace
// lines) between construction and take(), through a temporary file.
#pragma once

#include <string>

namespace tandor::test {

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

}  // namespace tandor::test
