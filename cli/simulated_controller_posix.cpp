/*
 * Starts controller-sim from the folder of this program's own executable, with its stdout on a
 * pipe and its wire log sent to /dev/null. It then takes the first line the simulator prints as
 * the pty path, waiting at most kStartTimeoutMs for it. The destructor sends SIGTERM and polls
 * every 10 ms for up to kStopGrace, then sends SIGKILL and reaps the child. On any failure port_
 * stays empty and error_ holds the reason, prefixed with the program path.
 */
#include "simulated_controller.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace tandorctl {
namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr auto kStopGrace = std::chrono::seconds(2);

std::string sibling_program(const char *name) {
    char self[PATH_MAX] = {};
    // readlink writes no terminating NUL, so length bounds the copy. On failure the bare name is
    // returned and execl takes it relative to the current directory.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return name;
    std::string path(self, std::size_t(length));
    // Keeps everything through the last slash: "/usr/bin/tandorctl" gives
    // "/usr/bin/controller-sim".
    return path.substr(0, path.rfind('/') + 1) + name;
}

// The simulator announces its pty path as the first line of its stdout.
std::string read_first_line(int fd, std::string &error) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        // The time left is recomputed on each pass, so the whole line shares one 5000 ms budget.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, int(left.count())) == 0) {
            error = "the simulator did not announce its port in time";
            return {};
        }
        char c = 0;
        // Reading one byte at a time consumes nothing past the newline.
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "the simulator ended before it announced its port";
            return {};
        }
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

SimulatedController::SimulatedController(bool verbose) {
    const std::string program = sibling_program("controller-sim");
    int pipe_fds[2];
    // With O_CLOEXEC the pipe ends do not survive exec. The child's stdout, made by dup2, does not
    // carry the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Take the simulator down with this program, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, the death signal would never come, so the
        // child stops here.
        if (getppid() != parent) _exit(127);
        dup2(pipe_fds[1], STDOUT_FILENO);
        if (!verbose) {
            const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        }
        // -v shows the wire as tandorctl sees it; the simulator's own wire
        // log (RX and TX the other way round, on its own clock) would read as
        // a second conversation. Its messages, "controller-sim: ...", stay.
        execl(program.c_str(), program.c_str(), "--log", "/dev/null", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent drops the write end so that read returns 0 once the simulator exits.
    close(pipe_fds[1]);
    announcements_ = pipe_fds[0];
    // Here pid_ is -1, so the destructor sends no signal but still closes the read end.
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    port_ = read_first_line(announcements_, error_);
    if (port_.empty() && error_.empty()) error_ = "the simulator announced an empty port";
    if (!error_.empty()) error_ = program + ": " + error_;
}

SimulatedController::~SimulatedController() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
        // WNOHANG returns 0 while the child is still running.
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (announcements_ >= 0) close(announcements_);
}

}  // namespace tandorctl
