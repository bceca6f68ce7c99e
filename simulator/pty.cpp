/*
 * Opens a pseudo-terminal pair, holds both descriptors until hang_up() or destruction, and can
 * publish the client side's path through a symlink. A failed open() leaves any descriptors already
 * opened to the destructor, which closes them through hang_up().
 */
#include "pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

Pty::~Pty() {
    hang_up();
    // Only a link this object made is removed, because link_ is set only after symlink()
    // succeeded.
    if (!link_.empty()) unlink(link_.c_str());
}

// Each failure returns false with the failing call and the errno text in error.
bool Pty::open(const std::string &link, std::string &error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("posix_openpt: ") + strerror(errno);
        return false;
    }
    const char *name = ptsname(master_);
    if (name == nullptr) {
        error = std::string("ptsname: ") + strerror(errno);
        return false;
    }
    client_path_ = name;
    // Opening the client side here lets its line settings be made raw before any client opens the
    // device.
    client_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (client_ < 0 || tcgetattr(client_, &tio) != 0) {
        error = client_path_ + ": " + strerror(errno);
        return false;
    }
    // Raw both ways: no echo of our answers back to us, no CR/LF mapping.
    cfmakeraw(&tio);
    tcsetattr(client_, TCSANOW, &tio);
    if (!link.empty()) {
        // A file or link already at that path is removed first, since symlink() fails on an
        // existing name.
        unlink(link.c_str());
        if (symlink(client_path_.c_str(), link.c_str()) != 0) {
            error = link + ": " + strerror(errno);
            return false;
        }
        link_ = link;
    }
    return true;
}

void Pty::hang_up() {
    if (client_ >= 0) close(client_);
    if (master_ >= 0) close(master_);
    // Resetting both to -1 makes a second call, such as the one from the destructor, do nothing.
    client_ = master_ = -1;
}

}  // namespace sim
