// What every fuzz target shares: a failed check reports what differed and
// aborts (libFuzzer keeps the input), and the library's trace lines go
// nowhere, so that a run prints only libFuzzer's own lines.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, ...)                                                               \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                   \
            std::fputc('\n', stderr);                                                            \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

namespace tandor::fuzz {

// Sends standard output to /dev/null; called from LLVMFuzzerInitialize.
inline void silence_stdout() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// A caller's output followed by bytes that the callee must leave alone.
template <typename T>
struct Guarded {
    static constexpr unsigned char kFill = 0xA7;    // the output before the call
    static constexpr unsigned char kCanary = 0xC3;  // the bytes behind it

    T value;
    unsigned char canary[32];

    Guarded() {
        unsigned char *bytes = reinterpret_cast<unsigned char *>(&value);
        for (unsigned i = 0; i < sizeof value; ++i) bytes[i] = kFill;
        for (unsigned char &c : canary) c = kCanary;
    }
    bool canary_intact() const {
        for (unsigned char c : canary)
            if (c != kCanary) return false;
        return true;
    }
    bool untouched() const {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&value);
        for (unsigned i = 0; i < sizeof value; ++i)
            if (bytes[i] != kFill) return false;
        return true;
    }
};

}  // namespace tandor::fuzz
