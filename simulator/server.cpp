/*
 * Runs a single-threaded poll loop over the stop signal's descriptor and the pty master, feeding
 * each read into the RequestParser with the Server itself as the sink. on_input logs each event
 * and, for frames and text lines, builds an answer through the Controller or answer_text. serve()
 * then applies --hangup-after and --no-answer before passing the answer to the Line. request_end_,
 * taken from Line::received for each read, goes back to Line::answer to time the reply.
 */
#include "server.h"

#include "text_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace sim {

// Members are built in declaration order, and line_ is given pty.master() at this point, so the
// pty must be open before the Server is constructed.
Server::Server(const Options &options, Pty &pty, WireLog &log, StopSignal &stop)
    : options_(options),
      pty_(pty),
      log_(log),
      stop_(stop),
      controller_(SettingsStore(options.state),
                  ReplyFaults{options.wrong_reply, options.bad_checksum, options.ack_data, options.spare_data}, log,
                  options.misstore),
      line_(pty.master(), options, log, stop) {}

int Server::run() {
    // An end of 0 means no time limit; for example, --run-time 1.5 puts it 1.5 s after the loop
    // starts.
    const Nanos end = options_.run_time > 0 ? now_ns() + static_cast<Nanos>(options_.run_time * kSecond) : 0;
    Nanos last_input = 0;
    while (!stop_.requested()) {
        Nanos wake = end;
        // While bytes are held, the loop wakes no later than kIdleGap after the last input so that
        // flush() can drop them.
        if (parser_.pending() && (wake == 0 || last_input + kIdleGap < wake)) wake = last_input + kIdleGap;
        const Nanos now = now_ns();
        // A timeout of -1 blocks; the +1 rounds up so poll does not return just before the wake
        // time, so 2.5 ms left gives 3 ms.
        const int timeout = wake == 0 ? -1 : wake <= now ? 0 : static_cast<int>((wake - now) / kMillisecond) + 1;
        // poll ignores a negative descriptor, so after a hang-up only the stop signal is watched.
        pollfd fds[2] = {{stop_.fd(), POLLIN, 0}, {hung_up_ ? -1 : pty_.master(), POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) return 1;
        // Any event on the signalfd ends the loop, without reading the signal.
        if (fds[0].revents != 0) break;
        if (fds[1].revents != 0) {
            uint8_t buffer[512];
            const ssize_t n = read(pty_.master(), buffer, sizeof buffer);
            // EAGAIN from the non-blocking master and EINTR are simply retried on the next pass.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                log_.note("ERROR", "read: %s", strerror(errno));
                return 1;
            }
            if (n > 0) {
                if (options_.echo && !hung_up_) line_.echo(buffer, static_cast<size_t>(n));
                last_input = now_ns();
                // received() comes before parsing, so answers built from these bytes use this
                // read's request end.
                request_end_ = line_.received(static_cast<size_t>(n), last_input);
                parser_.feed(buffer, static_cast<size_t>(n), *this);
            }
        }
        // This is checked on every pass, including after a poll timeout, so held bytes are dropped
        // once kIdleGap passes with no input.
        if (parser_.pending() && now_ns() >= last_input + kIdleGap) parser_.flush(*this);
        if (end != 0 && now_ns() >= end) break;
    }
    return 0;
}

void Server::on_input(const InputEvent &event) {
    if (hung_up_) return;
    switch (event.kind) {
        case InputEvent::Kind::skipped: log_.bytes("SKIP", event.bytes, event.count, false, event.reason); return;
        case InputEvent::Kind::bad_checksum: {
            char why[32];
            // The expected value is the checksum over all but the last byte, the same rule
            // take_frame applies.
            snprintf(why, sizeof why, "checksum, expected %02X", checksum(event.bytes, event.count - 1));
            log_.bytes("BAD", event.bytes, event.count, false, why);
            return;
        }
        case InputEvent::Kind::frame: {
            log_.bytes("RX", event.bytes, event.count);
            uint8_t reply[kMaxFrameBytes];
            // The controller acts on a request even when the answer is held back.
            const size_t n = controller_.handle(event.bytes, reply);
            serve(reply, n, false);
            return;
        }
        case InputEvent::Kind::text: {
            log_.bytes("RX", event.bytes, event.count, true);
            uint8_t answer[kMaxTextAnswer];
            serve(answer, answer_text(event.bytes, event.count, answer), true);
            return;
        }
    }
}

void Server::serve(const uint8_t *answer, size_t count, bool as_text) {
    // Requests are counted after the controller has acted and include text lines. With
    // --hangup-after 2, the first two requests are served and the third, though already handled,
    // causes the hang-up.
    if (options_.hangup_after >= 0 && requests_++ >= options_.hangup_after) {
        log_.note("HANGUP", "after %ld requests", options_.hangup_after);
        pty_.hang_up();
        hung_up_ = true;
        return;
    }
    // An empty answer still counted as a request above.
    if (count == 0) return;
    if (options_.no_answer) {
        log_.note("NO-ANSWER", "%zu bytes held back", count);
        return;
    }
    line_.answer(answer, count, request_end_, as_text);
}

}  // namespace sim
