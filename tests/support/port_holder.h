// Another program holding a port: the path opened and locked in a child
// process for as long as this object lives.
#pragma once

#include <sys/types.h>

#include <string>

namespace tandor::test {

class PortHolder {
public:
    explicit PortHolder(const std::string &path);
    ~PortHolder();
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    // The child has the port open and locked.
    bool holding() const { return holding_ == 1; }

private:
    pid_t pid_ = -1;
    char holding_ = 0;
};

}  // namespace tandor::test
