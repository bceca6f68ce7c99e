// A serial line behind a device server: socket://HOST:PORT (raw TCP, the
// line's bytes and nothing else) and rfc2217://HOST:PORT (Telnet with the
// COM port option: line settings and purges travel as commands, 0xFF is
// doubled), and both inside TLS (tls://, rfc2217+tls://). This table moves
// bytes: the stream under it (byte_stream.h) knows TCP from TLS, and the
// RFC 2217 session (com_port_session.h) decides what to ask and what to
// wait for. Received bytes are decoded into an inbox as they are pulled off
// the stream, so the status query counts line bytes only, and the reader
// never sees a Telnet command.
//
// Server quirks seen, and how each is met:
// - Everything of the open (name lookup, connection, TLS handshake, COM port
//   agreement) happens within one deadline of 5 s.
// - A server that closes right after accepting (ser2net says "Port's device
//   already in use" while its last client's leaving is still under way) is
//   tried again until the deadline; the last refusal's reason is kept. With
//   raw TCP nothing else tells a refusal from service: the open listens
//   30 ms for one before the first request can go out. An RFC 2217 server
//   shows it serves by answering a question about its baud rate. A TLS
//   server that refuses a client (no certificate) closes after the
//   handshake; a close before any byte came, at the open or later, keeps
//   that reason.
// - Single-client servers accept the next client seconds after the last one
//   left; the kernel completes the connection meanwhile, so the open waits
//   for the COM port answer (or the handshake) up to the deadline.
// - ser2net on a pseudo-terminal never acknowledges SET-CONTROL (DTR, RTS,
//   flow control): those commands are sent and not waited for.
// - Some servers do not acknowledge purges, or only the first one: the
//   session learns which (com_port_session.h).
// - A server may flood option requests (DO ECHO without end) and stop
//   reading: answers are sent only as the stream takes them at once, and
//   their share of the outbox is bounded; a command or a request waits for
//   room no longer than a serial write would. A write that moves nothing by
//   then leaves the port lost ("the server stopped reading").
// - A raw TCP port named as rfc2217:// stays silent (or sends line bytes):
//   the open times out with its own code, whose words point to socket://.
#include <cstring>
#include <new>

#include "byte_stream.h"
#include "com_port_session.h"
#include "port.h"
#include "port_name.h"

namespace tandor {

namespace {

constexpr int64_t kMs = 1000000LL;
constexpr int64_t kOpenDeadlineNs = 5000 * kMs;
// How long a raw connection is listened to for an immediate close, and the
// pause before the next try after one.
constexpr int64_t kRawVerdictNs = 30 * kMs;
constexpr int64_t kRetryPauseNs = 20 * kMs;
// Reads per pull: a server that sends without end cannot hold a call.
constexpr int kPullReads = 8;
// A purge takes what is waiting now, a bounded number of reads.
constexpr int kDrainReads = 16;
constexpr uint32_t kInboxCapacity = 4096;
// What a refusing server says, kept for the words.
constexpr uint32_t kSaidCapacity = 80;

struct SocketDevice {
    net::ByteStream stream;
    bool telnet;
    bool lost;
    bool heard;  // a byte came from the server since the connection was made
    uint32_t lost_error;
    uint32_t inbox_start;
    uint32_t inbox_end;
    uint8_t inbox[kInboxCapacity];
    uint32_t said_count;
    char said[kSaidCapacity];
    ComPortSession session;
};

// Per thread, like errno: ports on other threads fail on their own.
thread_local uint32_t g_last_error = 0;

SocketDevice *as_socket(PortDevice *device) { return reinterpret_cast<SocketDevice *>(device); }
const SocketDevice *as_socket(const PortDevice *device) { return reinterpret_cast<const SocketDevice *>(device); }

bool fail(uint32_t error) {
    g_last_error = error;
    return false;
}

bool usable(const SocketDevice *device) { return device != nullptr && device->stream.socket != net::kNoSocket; }

// A TLS server that closes before it sent a byte refuses this client: the
// open listens for that only briefly, and over a slow network (or from a
// slow server) the close comes with the first request instead.
bool lose(SocketDevice *device, uint32_t error) {
    if (device->stream.tls != nullptr && !device->heard && error == net::kConnectionClosed) {
        error = net::kClosedAfterHandshake;
    }
    device->lost = true;
    device->lost_error = error;
    return fail(error);
}

// A send that ran out of time: with nothing moved the server stopped
// reading, and the port is lost; with some moved it is only slow.
bool stalled(SocketDevice *device, bool moved) {
    return moved ? fail(net::kStoppedReading) : lose(device, net::kStoppedReading);
}

uint32_t held(const SocketDevice *device) { return device->inbox_end - device->inbox_start; }

void drop_inbox(SocketDevice *device) { device->inbox_start = device->inbox_end = 0; }

// Line bytes a reader may take: none while a purge's acknowledgement is due.
uint32_t available(SocketDevice *device) {
    return device->telnet && device->session.holding(net::now_ns()) ? 0 : held(device);
}

// Sends queued bytes until none are left or the deadline passes; *moved
// tells whether any went. False at the deadline, or with the port lost.
bool send_queued(SocketDevice *device, int64_t deadline_ns, bool *moved) {
    ComPortSession &session = device->session;
    while (session.outbox_count() > 0) {
        uint32_t error = 0;
        const long sent = net::stream_send(device->stream, session.outbox(), session.outbox_count(), &error);
        if (sent < 0) return lose(device, error);
        session.outbox_sent(size_t(sent));
        *moved = *moved || sent > 0;
        if (session.outbox_count() == 0) break;
        const int64_t left = deadline_ns - net::now_ns();
        if (left <= 0) return false;
        net::stream_wait(device->stream, true, left);
    }
    return true;
}

// Sends what the stream takes now; the rest waits for the next chance.
bool send_at_once(SocketDevice *device) {
    bool moved = false;
    return send_queued(device, 0, &moved) || !device->lost;
}

// Takes what the stream holds into the inbox (decoded for Telnet) without
// waiting. False once the connection is gone.
bool pull(SocketDevice *device) {
    if (device->lost) return false;
    if (held(device) == 0) drop_inbox(device);
    for (int reads = 0; reads < kPullReads; ++reads) {
        if (device->inbox_end == kInboxCapacity && device->inbox_start > 0) {
            std::memmove(device->inbox, device->inbox + device->inbox_start, held(device));
            device->inbox_end -= device->inbox_start;
            device->inbox_start = 0;
        }
        const uint32_t room = kInboxCapacity - device->inbox_end;
        if (room == 0) return true;
        uint8_t raw[kInboxCapacity];
        uint8_t *into = device->telnet ? raw : device->inbox + device->inbox_end;
        uint32_t error = 0;
        const long got = net::stream_receive(device->stream, into, room, &error);
        if (got < 0) return lose(device, error);
        if (got == 0) return true;
        device->heard = true;
        if (device->telnet) {
            bool cut = false;
            const size_t decoded = device->session.receive(raw, size_t(got), device->inbox + device->inbox_end, &cut);
            // Bytes ahead of a purge's acknowledgement left before the purge.
            if (cut) device->inbox_start = device->inbox_end;
            device->inbox_end += uint32_t(decoded);
            if (!send_at_once(device)) return false;
        } else {
            device->inbox_end += uint32_t(got);
        }
        if (uint32_t(got) < room) return true;
    }
    return true;
}

// Keeps the start of what the server sent ahead of the line's bytes being
// anyone's (a busy server's refusal), then drops it.
void note_said(SocketDevice *device) {
    for (uint32_t at = device->inbox_start; at < device->inbox_end && device->said_count + 1 < kSaidCapacity; ++at) {
        device->said[device->said_count++] = char(device->inbox[at]);
    }
    device->said[device->said_count] = 0;
    drop_inbox(device);
}

// Waits until done says so or the deadline passes, reading what comes;
// line bytes that come meanwhile belong to no reader and are dropped.
template <typename Done>
bool await(SocketDevice *device, Done done, int64_t deadline_ns) {
    for (;;) {
        note_said(device);
        if (done()) return true;
        const int64_t left = deadline_ns - net::now_ns();
        if (left <= 0 || device->lost) return false;
        net::stream_wait(device->stream, false, left);
        if (!pull(device)) {
            note_said(device);
            return false;
        }
    }
}

// Waits until a reader may take line bytes, the deadline passes or the
// connection is gone; wakes for the end of a purge's hold too.
void await_input(SocketDevice *device, int64_t deadline_ns) {
    while (pull(device) && available(device) == 0) {
        const int64_t now = net::now_ns();
        if (now >= deadline_ns) return;
        int64_t until = deadline_ns;
        if (device->telnet && device->session.holding(now) && device->session.hold_until_ns() < until) {
            until = device->session.hold_until_ns();
        }
        net::stream_wait(device->stream, false, until - now);
    }
}

// Drops what waits in the inbox and in the stream now.
void drain(SocketDevice *device) {
    for (int reads = 0; reads < kDrainReads; ++reads) {
        drop_inbox(device);
        if (!pull(device) || held(device) == 0) break;
    }
    drop_inbox(device);
}

// Asks the server to drop what it holds (and for kPurgeBoth what it has not
// yet sent to the line), and drops what is here. The command goes as the
// stream takes it: what does not go now goes ahead of the next request.
void telnet_purge(SocketDevice *device, uint8_t which) {
    ComPortSession &session = device->session;
    if (!session.purge(which, net::now_ns())) {
        drop_inbox(device);
        if (session.outbox_count() > 0) send_at_once(device);
        return;
    }
    drop_inbox(device);
    const int64_t deadline = net::now_ns() + ComPortSession::kPurgeLearnWaitNs;
    bool moved = false;
    session.purge_learned(send_queued(device, deadline, &moved) &&
                          await(
                              device, [&] { return session.purge_acknowledged(); }, deadline));
}

// How a try at the open ended.
enum class Verdict : uint8_t { served, closed, failed };

// Raw TCP: the server either closes at once (busy) or says nothing.
Verdict raw_verdict(SocketDevice *device, int64_t deadline_ns) {
    const int64_t until = net::now_ns() + kRawVerdictNs;
    await(
        device, [] { return false; }, until < deadline_ns ? until : deadline_ns);
    return device->lost ? Verdict::closed : Verdict::served;
}

// RFC 2217: the COM port option taken up, then the baud rate asked: an
// answer means service, a close a busy server.
Verdict telnet_verdict(SocketDevice *device, int64_t deadline_ns) {
    ComPortSession &session = device->session;
    session.start();
    bool moved = false;
    const bool answered = send_queued(device, deadline_ns, &moved) &&
                          await(
                              device, [&] { return session.agreed() || session.refused(); }, deadline_ns);
    if (device->lost) return Verdict::closed;
    if (!answered || session.refused())
        return fail(answered ? net::kOptionRefused : net::kNoComPortAnswer), Verdict::failed;
    const int64_t until = net::now_ns() + ComPortSession::kAcknowledgementWaitNs;
    const int64_t wait_end = until < deadline_ns ? until : deadline_ns;
    if (!session.ask_baud_rate()) return fail(net::kStoppedReading), Verdict::failed;
    const bool sent = send_queued(device, wait_end, &moved);
    if (sent)
        await(
            device, [&] { return session.baud_rate_answered(); }, wait_end);
    return device->lost ? Verdict::closed : Verdict::served;
}

bool says_in_use(const char *said) {
    for (const char *at = said; *at; ++at) {
        if (std::strncmp(at, "in use", 6) == 0) return true;
    }
    return false;
}

// One try at the open: connect, shake hands, hear the server's verdict.
// The stream stays open only when the server serves.
Verdict try_open(SocketDevice *device, const NetworkAddress &address, const net::TlsSettings *tls, int64_t deadline_ns,
                 uint32_t *refusal) {
    // Nothing of an earlier connection carries over.
    *device = SocketDevice{};
    device->telnet = address.scheme == PortScheme::rfc2217;
    uint32_t error = 0;
    Verdict verdict = Verdict::closed;
    if (net::open_stream(&device->stream, address.host, address.port, tls, deadline_ns, &error)) {
        verdict = device->telnet ? telnet_verdict(device, deadline_ns) : raw_verdict(device, deadline_ns);
    } else if (error != net::kConnectionClosed) {
        fail(error);
        verdict = Verdict::failed;
    }
    if (verdict == Verdict::closed) {
        *refusal = says_in_use(device->said)       ? net::kServerSaysInUse
                   : device->stream.tls != nullptr ? net::kClosedAfterHandshake
                                                   : net::kConnectionClosed;
    }
    if (verdict != Verdict::served) net::close_stream(&device->stream);
    return verdict;
}

// Tries until a server serves or the deadline passes; a server that closes
// at once is tried again after a pause, and when time runs out its words
// say more than the time-out.
PortDevice *socket_open(const char *port_name) {
    NetworkAddress address;
    const AddressFault fault = parse_network_address(port_name, &address);
    if (fault != AddressFault::none) {
        fail(address_fault_error(fault));
        return nullptr;
    }
    const net::TlsSettings tls = {address.host, address.ca, address.cert, address.key};
    const int64_t deadline = net::now_ns() + kOpenDeadlineNs;
    auto *device = new (std::nothrow) SocketDevice{};
    if (device == nullptr) {
        fail(net::kNoMemory);
        return nullptr;
    }
    uint32_t refusal = 0;
    for (;;) {
        const Verdict verdict = try_open(device, address, address.tls ? &tls : nullptr, deadline, &refusal);
        if (verdict == Verdict::served) return reinterpret_cast<PortDevice *>(device);
        if (verdict == Verdict::failed) {
            const bool out_of_time = g_last_error == net::kTimedOut || g_last_error == net::kNoTlsAnswer ||
                                     g_last_error == net::kNoComPortAnswer;
            if (refusal != 0 && out_of_time) fail(refusal);
            break;
        }
        if (net::now_ns() + kRetryPauseNs >= deadline) {
            fail(refusal);
            break;
        }
        net::pause(kRetryPauseNs);
    }
    delete device;
    return nullptr;
}

// Line settings go to the server as commands; a raw server keeps its own.
// The server acknowledges each with the value it now uses: one that differs
// (a baud rate it cannot do) fails like a driver that refuses it.
bool socket_set_line(PortDevice *port, const LineSettings *line) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) return fail(net::kBadHandle);
    if (device->lost) return fail(device->lost_error);
    if (!device->telnet) return true;
    ComPortSession &session = device->session;
    if (!session.set_line(line->baud_rate)) return fail(net::kStoppedReading);
    const int64_t deadline = net::now_ns() + ComPortSession::kAcknowledgementWaitNs;
    bool moved = false;
    if (!send_queued(device, deadline, &moved)) return device->lost ? false : stalled(device, moved);
    if (!await(
            device, [&] { return session.line_acknowledged(); }, deadline)) {
        return fail(device->lost ? device->lost_error : net::kTimedOut);
    }
    return session.line_as_asked() || fail(net::kValueRefused);
}

// Transfers are bounded by their deadlines alone.
bool socket_prepare(PortDevice *port) { return usable(as_socket(port)) || fail(net::kBadHandle); }

void socket_purge(PortDevice *port) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return;
    }
    if (device->telnet) telnet_purge(device, telnet::kPurgeBoth);
    drain(device);
}

void socket_discard_input(PortDevice *port) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return;
    }
    if (device->telnet) telnet_purge(device, telnet::kPurgeReceived);
    drain(device);
}

// Line bytes in the inbox. An empty query pulls from the socket and, until
// the reader's deadline, sleeps there until something comes: a reply is
// seen as soon as it arrives, and an idle reader costs no CPU.
uint32_t socket_queued(PortDevice *port, int64_t deadline_us) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return 0;
    }
    // Past the reader's deadline its remaining polls only count what is
    // here: a server that sends without end must not be decoded 16002 times.
    if (deadline_us * 1000 > net::now_ns()) await_input(device, deadline_us * 1000);
    return available(device);
}

// Line bytes that come by the deadline; a lost connection is not waited on.
uint32_t socket_wait_input(PortDevice *port, int64_t deadline_us) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return 0;
    }
    await_input(device, deadline_us * 1000);
    return device->lost ? 0 : available(device);
}

// Takes what the inbox holds: a reader asks for what the query counted, so
// nothing is waited for here.
IoResult socket_read(PortDevice *port, uint8_t *buffer, uint32_t count, int64_t) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) return fail(net::kBadHandle), IoResult{0, IoEnd::failed};
    const uint32_t ready = available(device);
    const uint32_t taken = count < ready ? count : ready;
    if (taken == 0 && device->lost) return fail(device->lost_error), IoResult{0, IoEnd::failed};
    std::memcpy(buffer, device->inbox + device->inbox_start, taken);
    device->inbox_start += taken;
    return {taken, IoEnd::done};
}

bool send_raw(SocketDevice *device, const uint8_t *bytes, size_t count, int64_t deadline_ns) {
    bool moved = false;
    while (count > 0) {
        uint32_t error = 0;
        const long sent = net::stream_send(device->stream, bytes, count, &error);
        if (sent < 0) return lose(device, error);
        bytes += sent;
        count -= size_t(sent);
        moved = moved || sent > 0;
        if (count == 0) break;
        const int64_t left = deadline_ns - net::now_ns();
        if (left <= 0) return stalled(device, moved);
        net::stream_wait(device->stream, true, left);
    }
    return true;
}

// Line bytes go out behind what is queued (answers, a purge), through the
// outbox, so a Telnet command is never cut by a write that ran out of time.
bool send_telnet(SocketDevice *device, const uint8_t *bytes, size_t count, int64_t deadline_ns) {
    bool moved = false;
    size_t done = 0;
    for (;;) {
        done += device->session.send_data(bytes + done, count - done);
        if (!send_queued(device, deadline_ns, &moved)) return device->lost ? false : stalled(device, moved);
        if (done == count) return true;
    }
}

// Writes complete here or fail: the socket's own buffer takes a request at
// once, and the deadline bounds a server that stopped reading.
IoResult socket_write(PortDevice *port, const uint8_t *bytes, uint32_t count, int64_t deadline_us) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) return fail(net::kBadHandle), IoResult{0, IoEnd::failed};
    if (device->lost) return fail(device->lost_error), IoResult{0, IoEnd::failed};
    const int64_t deadline = deadline_us * 1000;
    const bool sent =
        device->telnet ? send_telnet(device, bytes, count, deadline) : send_raw(device, bytes, count, deadline);
    return sent ? IoResult{count, IoEnd::done} : IoResult{0, IoEnd::failed};
}

void socket_close(PortDevice *port) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return;
    }
    net::close_stream(&device->stream);
    delete device;
}

uint32_t socket_last_error() { return g_last_error; }

// A connection that failed, or whose peer closed it, is gone: looked at
// without waiting and without reading, so a status query notices at once.
bool socket_lost(const PortDevice *port) {
    const SocketDevice *device = as_socket(port);
    return usable(device) && (device->lost || net::stream_gone(device->stream));
}

}  // namespace

const PortOps socket_port_ops = {
    socket_open,       socket_set_line, socket_prepare,       socket_queued, socket_read,       socket_write,
    socket_wait_input, socket_purge,    socket_discard_input, socket_close,  socket_last_error, socket_lost,
};

}  // namespace tandor
