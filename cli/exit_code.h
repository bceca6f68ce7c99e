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

// The more serious of two outcomes, for several units or steps: a record
// not written outranks a port that failed (the operator must know that the
// log lacks what the screen showed), which outranks a profile that does not
// read, a silent controller, a damaged answer, a setting that did not hold,
// and a refusal.
constexpr ExitCode worse(ExitCode a, ExitCode b) {
    constexpr ExitCode kOrder[] = {ExitCode::file_failed, ExitCode::port_failed, ExitCode::usage,  ExitCode::no_answer,
                                   ExitCode::damaged,     ExitCode::mismatch,    ExitCode::refused};
    for (const ExitCode code : kOrder) {
        if (a == code || b == code) return code;
    }
    return ExitCode::ok;
}

}  // namespace tandorctl
