// A file that dump writes: got ready before the controller is read, so a file
// that cannot be written costs nothing on the wire, and written whole or not
// at all. A link is followed to the file it names, as the system would follow
// it for this user (not one planted by another user in a sticky folder that
// anyone may write). A regular file (or a new one) is written to a temporary
// file beside it, created exclusively under a unique name, given the
// replaced file's owner, group and permissions, flushed to the disk and
// renamed over it; the temporary file never outlives a failure. A device
// or a pipe is written straight through; a folder is refused. One
// implementation per platform.
//
// watch's log is appended to (open_for_append): its links are followed by
// the same rule, refused with the same words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tandorctl {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // "" when path is ready to be written, else why it cannot be. "-" (and
    // whatever names this process's standard output) is standard output,
    // which the caller writes itself.
    std::string open(const std::string &path);

    bool is_standard_output() const { return standard_output_; }

    // Whether the file opened is the serial port named port (as -p names
    // it): a profile written there would go onto the controller's line.
    bool is_port(const std::string &port) const;

    // Writes text and puts the file in place: "" when done, else why not.
    std::string write(std::string_view text);

private:
    void discard();

    std::string target_;  // the file replaced, links followed
    std::string temp_;    // the file written, renamed to target_; "" when written straight through
    std::intptr_t handle_ = -1;
    bool existed_ = false;
    bool standard_output_ = false;
};

// path opened for appending, made when missing, and for reading too where
// the user may (so that the end of what is there can be looked at);
// nullptr with problem set when it cannot be.
std::FILE *open_for_append(const std::string &path, std::string &problem);

}  // namespace tandorctl
