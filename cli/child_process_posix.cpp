#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "entry.h"

namespace tandorctl {
namespace {

void collect_status(Child &child, int status) {
    child.running = false;
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        child.code = ExitCode(code);
        if (code > int(ExitCode::mismatch)) {
            child.code = ExitCode::port_failed;
            child.problem = "tandorctl ended with status " + std::to_string(code);
        }
    } else {
        child.code = ExitCode::port_failed;
        child.problem =
            "tandorctl ended by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
    }
}

// The child closed its stdout: it is ending, so its status follows at once.
void finish(Child &child) {
    close(child.output);
    child.output = -1;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid_t(child.id), &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        child.running = false;
        child.code = ExitCode::port_failed;
        child.problem = std::string("waitpid: ") + std::strerror(errno);
        return;
    }
    collect_status(child, status);
}

}  // namespace

bool start_self(const std::vector<std::string> &args, bool pass_stderr, Child &child) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        child.problem = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Nothing buffered may reach the child's output twice.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The fork runs the command line itself rather than starting the
        // program again: the library holds no port in the parent yet, and a
        // program start costs more CPU than a whole unit's work.
        // A lost parent leaves no unit half-done by an orphan nobody reports on.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_DFL);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (!pass_stderr) {
            const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);
        }
        const int code = tandorctl_main(std::vector<std::string_view>(args.begin(), args.end()));
        std::fflush(nullptr);
        _exit(code);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        child.problem = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    child.id = pid;
    child.output = out[0];
    child.running = true;
    return true;
}

int wait_for_child(const std::vector<Child *> &children, int timeout_ms) {
    std::vector<pollfd> fds;
    std::vector<Child *> owners;
    for (Child *child : children) {
        if (!child->running) continue;
        fds.push_back({child->output, POLLIN, 0});
        owners.push_back(child);
    }
    if (fds.empty() || poll(fds.data(), fds.size(), timeout_ms) <= 0) return 0;
    int ended = 0;
    for (std::size_t k = 0; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        Child &child = *owners[k];
        char buffer[4096];
        const ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n > 0) {
            child.out.append(buffer, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
            finish(child);
            ++ended;
        }
    }
    return ended;
}

}  // namespace tandorctl
