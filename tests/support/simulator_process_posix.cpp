/*
 * Starts controller-sim in a child with its stdout on a pipe and a new temporary file as its wire
 * log, and takes the device path from the first line it prints. The constructor must get that line
 * within kStartTimeoutMs, or it stops the child, removes the log and throws with the log's text.
 * stop() sends SIGTERM and then SIGKILL, and caches the exit status so that later calls only
 * return it.
 */
#include "simulator_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tandor::test {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 3000;

std::runtime_error failure(const std::string &what) {
    // TANDOR_SIMULATOR_PATH must be a string literal, joined to the text around it at compile
    // time.
    return std::runtime_error("controller-sim (" TANDOR_SIMULATOR_PATH "): " + what);
}

// Reads the first line the child prints; empty when it exits or stays silent.
std::string read_first_line(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (line.empty() || line.back() != '\n') {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // Gives up with an empty line when the deadline passes, poll fails, or the child closes
        // stdout before a newline.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return {};
        char c = 0;
        if (read(fd, &c, 1) != 1) return {};
        line += c;
    }
    line.pop_back();
    return line;
}

}  // namespace

SimulatorProcess::SimulatorProcess(std::vector<std::string> extra_args) {
    char log_template[] = "/tmp/controller-sim-XXXXXX.log";
    // mkstemps keeps the last 4 characters (".log") and fills in the six Xs. The file is created
    // now so the name is reserved, then closed for the simulator to write.
    const int log_fd = mkstemps(log_template, 4);
    if (log_fd < 0) throw failure(std::string("temporary log: ") + strerror(errno));
    close(log_fd);
    log_path_ = log_template;

    std::vector<std::string> args = {TANDOR_SIMULATOR_PATH, "--log", log_path_};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char *> argv;
    // argv points into args, which lives until the constructor ends and so outlasts execv.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both ends out of the simulator, and dup2 gives it a stdout without the flag.
    if (pipe2(out, O_CLOEXEC) != 0) throw failure(std::string("pipe: ") + strerror(errno));
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // PR_SET_PDEATHSIG only fires for a parent death after the call, so a changed parent id
        // means that death already happened.
        if (getppid() != parent) _exit(127);  // the test died before prctl
        sigset_t none;
        sigemptyset(&none);
        // Clears any signal mask inherited from the test, so SIGTERM is not blocked in the
        // simulator.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write end closed, read_first_line sees end of file if the child exits.
    close(out[1]);
    if (pid_ < 0) {
        close(out[0]);
        unlink(log_path_.c_str());
        throw failure(std::string("fork: ") + strerror(errno));
    }
    port_path_ = read_first_line(out[0]);
    close(out[0]);
    if (port_path_.empty()) {
        // stop reaps the child, so its exit status can go into the error.
        const int status = stop();
        const std::string log = wire_log();
        unlink(log_path_.c_str());
        throw failure("printed no device path (exit status " + std::to_string(status) + "); log: " + log);
    }
}

SimulatorProcess::~SimulatorProcess() {
    stop();
    unlink(log_path_.c_str());
}

int SimulatorProcess::stop() {
    if (pid_ <= 0) return exit_status_;
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // Checks every 5 ms for up to kStopTimeoutMs before escalating.
    for (int waited = 0; waited < kStopTimeoutMs && done == 0; waited += 5) {
        done = waitpid(pid_, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        // The negative pid kills the whole process group, not only the simulator.
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    // A death by signal, including this SIGKILL, reads as -1.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return exit_status_;
}

}  // namespace tandor::test
