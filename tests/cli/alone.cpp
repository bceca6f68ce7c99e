// tandor-alone PROGRAM [ARGS...]: runs PROGRAM so that it cannot start
// another process: a fork, a vfork, or a clone that copies the process or
// starts a program, kills it with SIGSYS. For the tests that tandorctl does
// its work on threads of one process.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "tandor-alone knows the system calls of x86_64 and aarch64 only"
#endif

constexpr sock_filter load(std::size_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, unsigned(offset)); }
constexpr sock_filter give(unsigned action) { return BPF_STMT(BPF_RET | BPF_K, action); }
// On nr, go on with the next statement, else skip it.
constexpr sock_filter on_call(long nr) { return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 1); }

constexpr unsigned kKill = SECCOMP_RET_KILL_PROCESS;
constexpr unsigned kAllow = SECCOMP_RET_ALLOW;

// clone3 hides its flags from the filter: refused as unknown, the C library
// falls back on clone, whose flags it sees.
constexpr sock_filter kFilter[] = {
    load(offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
    give(kKill),
    load(offsetof(seccomp_data, nr)),
    on_call(__NR_clone3),
    give(SECCOMP_RET_ERRNO | ENOSYS),
#if defined(__NR_fork)
    on_call(__NR_fork),
    give(kKill),
    on_call(__NR_vfork),
    give(kKill),
#endif
    // clone: a thread goes, and so does a task in this memory that is not
    // a vfork (a sanitizer's helper, such as LeakSanitizer's tracer); a
    // copy of the process (fork) or a vfork to start a program do not.
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(__NR_clone), 0, 6),
    load(offsetof(seccomp_data, args[0])),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 3, 0),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VFORK, 1, 0),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 1, 0),
    give(kKill),
    give(kAllow),
    give(kAllow),
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: tandor-alone PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    sock_fprog program{static_cast<unsigned short>(std::size(kFilter)), const_cast<sock_filter *>(kFilter)};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "tandor-alone: cannot filter system calls: %s\n", std::strerror(errno));
        return 125;
    }
    execv(argv[1], argv + 1);
    std::fprintf(stderr, "tandor-alone: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 126;
}
