#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tandorctl {
namespace {

// As the system counts them before it gives up with ELOOP.
constexpr int kMostLinks = 40;

std::string folder_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string uid_text(uid_t uid) { return "uid " + std::to_string(uid); }

// The system's own rule for links (fs.protected_symlinks), kept by the hand
// that follows them here: in a sticky folder that anyone may write, a link
// is followed only when it belongs to the one who follows it or to the
// folder's owner. "" when link may be followed, else why not.
std::string refused_link(const std::string &link, const struct stat &info) {
    const std::string folder = folder_of(link);
    struct stat shared {};
    if (stat(folder.c_str(), &shared) != 0) return std::strerror(errno);
    const bool open_to_all = (shared.st_mode & S_ISVTX) && (shared.st_mode & S_IWOTH);
    if (!open_to_all || info.st_uid == geteuid() || info.st_uid == shared.st_uid) return {};
    return "a link of " + uid_text(info.st_uid) + " in " + folder + ", a sticky folder that anyone may write (of " +
           uid_text(shared.st_uid) + "): not followed, as the system would not follow it for " + uid_text(geteuid());
}

// Follows path's links to the file they end at, which need not exist yet.
bool follow_links(std::string &path, std::string &problem) {
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return true;
            problem = std::strerror(errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) return true;
        problem = refused_link(path, info);
        if (!problem.empty()) return false;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length < 0) {
            problem = std::strerror(errno);
            return false;
        }
        const std::string next(target, std::size_t(length));
        path = next.front() == '/' ? next : folder_of(path) + "/" + next;
    }
    problem = std::strerror(ELOOP);
    return false;
}

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        text.remove_prefix(std::size_t(n));
    }
    return {};
}

// ".NAME.XXXXXX" beside the file, NAME cut so that the whole stays within
// the folder's longest name.
std::string temp_pattern(const std::string &target) {
    const std::string folder = folder_of(target);
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t room = std::size_t(longest > 0 ? longest : NAME_MAX) - std::string_view(".XXXXXX").size() - 1;
    return folder + "/." + name_of(target).substr(0, room) + ".XXXXXX";
}

// Gives the replacement the replaced file's owner, group and mode. Where the
// owner cannot be kept (dump not run by root, a file system without owners),
// the set-user-ID and set-group-ID bits are dropped: they would otherwise
// stand for someone else.
std::string take_over(int fd, const struct stat &old) {
    mode_t mode = old.st_mode & 07777;
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0) {
        // The group at least, where this user is in it; the bits go either way.
        const bool group_kept = fchown(fd, uid_t(-1), old.st_gid) == 0;
        static_cast<void>(group_kept);
        mode &= ~mode_t(S_ISUID | S_ISGID);
    }
    // After the owner: a change of owner clears the set-ID bits.
    return fchmod(fd, mode) == 0 ? std::string() : std::strerror(errno);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (handle_ >= 0) close(int(handle_));
    handle_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

std::string OutputFile::open(const std::string &path) {
    // /dev/stdout and its kin name fd 1, which the library's trace lines hold
    // while it runs: they mean the program's standard output.
    struct stat named {
    }, out{};
    if (path == "-" || path == "/dev/stdout" ||
        (stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && same_file(named, out))) {
        standard_output_ = true;
        return {};
    }
    target_ = path;
    std::string problem;
    if (!follow_links(target_, problem)) return problem;
    struct stat info {};
    existed_ = stat(target_.c_str(), &info) == 0;
    if (!existed_) {
        const mode_t mask = umask(0);
        umask(mask);
        info.st_mode = S_IFREG | (0666 & ~mask);
        info.st_uid = geteuid();
        info.st_gid = getegid();
    } else if (S_ISDIR(info.st_mode)) {
        return "it is a folder";
    } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
        const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        handle_ = fd;
        return {};
    } else if (!S_ISREG(info.st_mode)) {
        return "it is not a file, a character device or a FIFO";
    }
    // mkostemp creates with O_EXCL: never an existing file, never through a link.
    std::string temp = temp_pattern(target_);
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    handle_ = fd;
    temp_ = temp;
    if (std::string why = take_over(fd, info); !why.empty()) {
        discard();
        return why;
    }
    return {};
}

bool OutputFile::is_port(const std::string &port) const {
    // A port is a device, and devices are written straight through.
    if (handle_ < 0 || !temp_.empty() || port.empty()) return false;
    const std::string device = port.front() == '/' ? port : "/dev/" + port;
    struct stat written {
    }, named{};
    return fstat(int(handle_), &written) == 0 && stat(device.c_str(), &named) == 0 && same_file(written, named);
}

std::string OutputFile::write(std::string_view text) {
    const int fd = int(handle_);
    std::string problem = write_all(fd, text);
    // A replacement reaches the disk before it takes the old file's name.
    if (problem.empty() && !temp_.empty() && fsync(fd) != 0) problem = std::strerror(errno);
    handle_ = -1;
    if (close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
    if (problem.empty() && !temp_.empty()) {
        if (rename(temp_.c_str(), target_.c_str()) != 0) {
            problem = std::strerror(errno);
        } else {
            temp_.clear();
            // The rename itself is on the disk once the folder is.
            const int folder = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0) {
                fsync(folder);
                close(folder);
            }
        }
    }
    if (!problem.empty()) discard();
    return problem;
}

std::FILE *open_for_append(const std::string &path, std::string &problem) {
    std::string target = path;
    if (!follow_links(target, problem)) return nullptr;
    // O_NOFOLLOW: nor a link put in the file's place since it was looked at.
    constexpr int kFlags = O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    int fd = ::open(target.c_str(), O_RDWR | kFlags, 0666);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(target.c_str(), O_WRONLY | kFlags, 0666);
    }
    std::FILE *file = fd < 0 ? nullptr : fdopen(fd, readable ? "a+" : "a");
    if (file == nullptr) {
        problem = std::strerror(errno);
        if (fd >= 0) close(fd);
    }
    return file;
}

}  // namespace tandorctl
