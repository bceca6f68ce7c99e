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
    mode_t mode = 0;
    if (!existed_) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    } else if (S_ISDIR(info.st_mode)) {
        return "it is a folder";
    } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
        const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        handle_ = fd;
        return {};
    } else if (S_ISREG(info.st_mode)) {
        mode = info.st_mode & 07777;
    } else {
        return "it is not a file, a character device or a FIFO";
    }
    // mkostemp creates with O_EXCL: never an existing file, never through a link.
    std::string temp = folder_of(target_) + "/." + name_of(target_) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    handle_ = fd;
    temp_ = temp;
    if (fchmod(fd, mode) != 0) {
        const std::string why = std::strerror(errno);
        discard();
        return why;
    }
    return {};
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

}  // namespace tandorctl
