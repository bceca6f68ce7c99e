// The exit codes of tandorctl; scripts rely on these numbers.
#pragma once

namespace tandorctl {

enum class ExitCode : int {
    ok = 0,
    port_failed = 1,  // the port could not be opened or written
    usage = 2,        // bad command line; nothing was sent
    no_answer = 3,    // the controller stayed silent
    refused = 4,      // the controller answered a text command with other than "OK"
    damaged = 5,      // an answer came, but damaged or not for the command sent
    mismatch = 6,     // a setting read back differs from the value written
    file_failed = 7,  // a file could not be written (dump's FILE, watch's --log)
};

}  // namespace tandorctl
