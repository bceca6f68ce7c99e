/*
 * Spawns a program with its stdout and stderr on two pipes, optionally in another folder. It reads
 * both pipes to end of file with poll, then reaps the child for its exit code. If a pipe or the
 * spawn fails, exit_code stays -1, alongside whatever output was read.
 */
#include "run_program.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

extern char **environ;

namespace tandor::test {

ProgramResult run_program(const std::string &path, const std::vector<std::string> &args) {
    return run_program_in("", path, args);
}

ProgramResult run_program_in(const std::string &cwd, const std::string &path, const std::vector<std::string> &args) {
    ProgramResult result;
    int out_pipe[2], err_pipe[2];
    // Without the pipes nothing can be captured, so the result comes back untouched.
    if (pipe(out_pipe) != 0) return result;
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // File actions run in order, so the dup2 copies are made before the child closes every
    // original pipe end. Only its stdout and stderr then hold the write ends, and end of file
    // comes when it exits.
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, err_pipe[1]);
    // An empty cwd means the child starts in the caller's folder.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    // argv[0] is the path itself. The pointers stay valid because path and args outlive
    // posix_spawn.
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's own write ends must close, or the pipes never reach end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Drain both pipes together, so neither can fill up and stall the program.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    for (int open_count = 2; open_count > 0;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // An interrupted read is simply retried on the next poll round.
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                sinks[i]->append(buffer, std::size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    // This closes pipes still open when poll failed with something other than EINTR.
    for (const pollfd &fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    // A failed spawn leaves no child to wait for; both pipes reached end of file at once.
    if (spawned != 0) return result;
    int status = 0;
    // A death by signal leaves exit_code at -1.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace tandor::test
