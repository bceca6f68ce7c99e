// Windows: the replacement goes in place with ReplaceFile, which keeps the
// replaced file's attributes and security, or MoveFileEx for a new file.
// Paths are in the ANSI code page, as main() got them.
#include "output_file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "console_win32.h"
#include "port_list.h"

namespace tandorctl {
namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::string last_error() { return system_error_text(GetLastError()); }

// The path a handle's file has, links followed; "" when the system gives none.
std::string final_path(HANDLE file) {
    char path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleA(file, path, sizeof path, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof path) return {};
    std::string out(path, length);
    // \\?\C:\... and \\?\UNC\server\... back to the forms every call takes.
    if (out.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + out.substr(8);
    if (out.rfind("\\\\?\\", 0) == 0) return out.substr(4);
    return out;
}

std::string folder_of(const std::string &path) {
    const auto slash = path.find_last_of("\\/:");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash + (path[slash] == ':' ? 1 : 0));
}

std::string name_of(const std::string &path) {
    const auto slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (handle_ != -1) CloseHandle(handle_of(handle_));
    handle_ = -1;
    if (!temp_.empty()) DeleteFileA(temp_.c_str());
    temp_.clear();
}

std::string OutputFile::open(const std::string &path) {
    if (path == "-") {
        standard_output_ = true;
        return {};
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is a folder";
    target_ = path;
    const HANDLE existing = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    existed_ = existing != INVALID_HANDLE_VALUE;
    if (!existed_) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return system_error_text(error);
    } else if (GetFileType(existing) != FILE_TYPE_DISK) {
        // NUL, CON, a COM port, a named pipe: written straight through.
        handle_ = reinterpret_cast<std::intptr_t>(existing);
        return {};
    } else {
        const std::string resolved = final_path(existing);
        CloseHandle(existing);
        if (!resolved.empty()) target_ = resolved;
    }
    // CREATE_NEW fails on any existing name, a link included: the name is ours
    // alone. The file's name is cut so that the temporary one stays within
    // the 255 characters of a name and the MAX_PATH of a path, as FILE did.
    const std::string folder = folder_of(target_) + "\\";
    const std::string tail = "." + std::to_string(GetCurrentProcessId()) + "-";
    const std::size_t fixed = 1 + tail.size() + std::string_view("99.tmp").size();
    const std::size_t longest =
        std::min<std::size_t>(255, MAX_PATH - 1 - std::min<std::size_t>(folder.size(), MAX_PATH - 1));
    const std::size_t room = longest > fixed ? longest - fixed : 1;
    const std::string stem = folder + "." + name_of(target_).substr(0, room) + tail;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = stem + std::to_string(attempt) + ".tmp";
        const HANDLE file =
            CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(file);
            temp_ = temp;
            return {};
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
    }
    return "no free name for a temporary file beside it";
}

bool OutputFile::is_port(const std::string &port) const {
    // A COM port is no disk file: it is written straight through, under its
    // name in any of its spellings (COM5, \\.\COM5, com5).
    if (handle_ == -1 || !temp_.empty()) return false;
    return port_spelling(name_of(target_)) == port_spelling(name_of(port));
}

std::string OutputFile::write(std::string_view text) {
    const HANDLE file = handle_of(handle_);
    std::string problem;
    while (!text.empty() && problem.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr)) {
            problem = last_error();
        } else {
            text.remove_prefix(written);
        }
    }
    if (problem.empty() && !temp_.empty() && !FlushFileBuffers(file)) problem = last_error();
    handle_ = -1;
    if (!CloseHandle(file) && problem.empty()) problem = last_error();
    if (problem.empty() && !temp_.empty()) {
        const bool placed = existed_ ? ReplaceFileA(target_.c_str(), temp_.c_str(), nullptr,
                                                    REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) ||
                                           MoveFileExA(temp_.c_str(), target_.c_str(),
                                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                                     : MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH);
        if (placed) {
            temp_.clear();
        } else {
            problem = last_error();
        }
    }
    if (!problem.empty()) discard();
    return problem;
}

std::FILE *open_for_append(const std::string &path, std::string &problem) {
    std::FILE *file = std::fopen(path.c_str(), "a+");
    if (file == nullptr) problem = std::strerror(errno);
    return file;
}

}  // namespace tandorctl
