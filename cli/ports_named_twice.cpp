#include "ports_named_twice.h"

#include "escape.h"
#include "port_list.h"

#include <sys/stat.h>

namespace tandorctl {
namespace {

// What tells one -p name's device from another's, found once per name: its
// spelling (COM5 and \\.\com5 are one), its path below /dev, and the file's
// number where the system numbers files (two links to one device).
struct PortKey {
    std::string spelling;
    std::string path;
    bool numbered = false;
    dev_t device = 0;
    ino_t inode = 0;
};

PortKey key_of(const std::string &name) {
    PortKey key;
    key.spelling = port_spelling(name);
    key.path = name.find_first_of("/\\") == std::string::npos ? "/dev/" + name : name;
    struct stat file {};
    key.numbered = stat(key.path.c_str(), &file) == 0 && file.st_ino != 0;
    key.device = file.st_dev;
    key.inode = file.st_ino;
    return key;
}

bool same_port(const PortKey &a, const PortKey &b) {
    return a.spelling == b.spelling || a.path == b.path ||
           (a.numbered && b.numbered && a.device == b.device && a.inode == b.inode);
}

}  // namespace

// A stat per name, then pairs compared in memory: a fleet of hundreds of
// ports is checked in about a millisecond.
std::string port_named_twice(const std::vector<std::string> &ports) {
    std::vector<PortKey> keys;
    keys.reserve(ports.size());
    for (const std::string &name : ports) keys.push_back(key_of(name));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (same_port(keys[i], keys[j])) {
                return "the port " + shown_name(ports[i]) + " is named twice (-p " + shown_name(ports[j]) +
                       "); each port takes one unit";
            }
        }
    }
    return {};
}

}  // namespace tandorctl
