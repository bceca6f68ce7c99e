#include "ports_named_twice.h"

#include "escape.h"
#include "port_list.h"

#include <sys/stat.h>

namespace tandorctl {
namespace {

// Whether two -p names lead to one device: the same name or spelling (COM5,
// \\.\com5), a name and its path below /dev, or two links to one device
// (where the system numbers files).
bool same_port(const std::string &a, const std::string &b) {
    const auto path = [](const std::string &name) {
        return name.find_first_of("/\\") == std::string::npos ? "/dev/" + name : name;
    };
    struct stat first {
    }, second{};
    const bool numbered = stat(path(a).c_str(), &first) == 0 && stat(path(b).c_str(), &second) == 0 &&
                          first.st_ino != 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return port_spelling(a) == port_spelling(b) || path(a) == path(b) || numbered;
}

}  // namespace

std::string port_named_twice(const std::vector<std::string> &ports) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_port(ports[i], ports[j])) {
                return "the port " + shown_name(ports[i]) + " is named twice (-p " + shown_name(ports[j]) +
                       "); each port takes one unit";
            }
        }
    }
    return {};
}

}  // namespace tandorctl
