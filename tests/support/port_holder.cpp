/*
 * Forks a child that opens the path, takes an exclusive non-blocking flock on it and reports
 * success as one byte over a pipe. The child then sleeps in pause() until the destructor SIGKILLs
 * and reaps it, and the lock ends with it.
 */
#include "port_holder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tandor::test {

PortHolder::PortHolder(const std::string &path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        if (::write(ready[1], &ok, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    ::close(ready[1]);
    // End of file, as when fork failed and no child ever writes, counts as not holding.
    if (::read(ready[0], &holding_, 1) != 1) holding_ = 0;
    ::close(ready[0]);
}

PortHolder::~PortHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

}  // namespace tandor::test
