// The pseudo-terminal pair the simulator serves on. The simulator keeps the
// client's side open itself, so that the master never reads EIO when a
// client closes its descriptor.
#pragma once

#include <string>

namespace sim {

class Pty {
public:
    Pty() = default;
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Creates the pair in raw mode with a non-blocking master; link (if not
    // empty) becomes a symlink to the client's side.
    bool open(const std::string &link, std::string &error);
    void hang_up();  // closes both sides: the client sees a hang-up

    int master() const { return master_; }
    const std::string &client_path() const { return client_path_; }

private:
    int master_ = -1;
    int client_ = -1;
    std::string client_path_;
    std::string link_;
};

}  // namespace sim
