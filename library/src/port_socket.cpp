// A serial line behind a device server: socket://HOST:PORT (raw TCP, the
// line's bytes and nothing else) and rfc2217://HOST:PORT (Telnet with the
// COM port option: line settings and purges travel as commands, 0xFF is
// doubled). Received bytes are decoded into an inbox as they are pulled off
// the socket, so the status query counts line bytes only, and the reader
// never sees a Telnet command.
//
// Server quirks seen, and how each is met:
// - ser2net on a pseudo-terminal never acknowledges SET-CONTROL (DTR, RTS,
//   flow control): those commands are sent and not waited for.
// - Single-client servers accept the next client a second or more after the
//   last one left; the kernel completes the connection meanwhile, so the
//   open waits for the COM port answer for up to 3 s after connecting.
// - Some servers do not acknowledge purges, or only the first one: the
//   first purge learns whether acknowledgements come (up to 0.5 s), and each
//   later one holds the line bytes back until its own acknowledgement (the
//   n-th counts for the n-th purge) or for 0.2 s, after which the server
//   counts as one that does not acknowledge and purges no longer wait.
// - A server may flood option requests (DO ECHO without end) and stop
//   reading: answers are sent only as the socket takes them at once, and
//   their share of the outbox is bounded; a command or a request waits for
//   room no longer than a serial write would. A write that moves nothing by
//   then leaves the port lost ("the server stopped reading").
// - A raw TCP port named as rfc2217:// stays silent (or sends line bytes):
//   the open times out with its own code, whose words point to socket://.
#include <cstring>
#include <initializer_list>
#include <new>

#include "port.h"
#include "port_name.h"
#include "socket_io.h"
#include "telnet_codec.h"

namespace tandor {

namespace {

namespace telnet = tandor::telnet;

// The connection (name lookup included) within 3 s; then the server's
// agreement to the COM port option within 3 s more, and each
// acknowledgement of a line setting within 0.5 s. Commands for the modem
// lines and flow control are not waited for.
constexpr uint32_t kConnectTimeoutMs = 3000;
constexpr int64_t kNegotiationWaitNs = 3000 * 1000000LL;
constexpr int64_t kAcknowledgementWaitNs = 500 * 1000000LL;
// A purge's acknowledgement, once the server is known to send them.
constexpr int64_t kPurgeAcknowledgementWaitNs = 200 * 1000000LL;
// Reads per pull: a server that sends without end cannot hold a call.
constexpr int kPullReads = 8;
// A purge takes what is waiting now, a bounded number of reads.
constexpr int kDrainReads = 16;
constexpr uint32_t kInboxCapacity = 4096;

// What is known of the server's purge acknowledgements.
enum class PurgeState : uint8_t {
    unlearned,          // no purge yet: the first waits for its acknowledgement
    acknowledging,      // the server acknowledges purges
    awaiting,           // a purge's acknowledgement is due: line bytes are held
    not_acknowledging,  // none came (or one stopped coming): purges wait for nothing
};

struct SocketDevice {
    net::SocketHandle socket;
    bool telnet;
    bool lost;
    uint32_t lost_error;
    PurgeState purge;
    uint32_t awaited_purge;  // the count of purges whose acknowledgement ends the hold
    int64_t hold_until_ns;
    uint32_t write_ms_per_byte;
    uint32_t write_ms_constant;
    uint32_t inbox_start;
    uint32_t inbox_end;
    uint8_t inbox[kInboxCapacity];
    telnet::ClientSession session;
};

// Per thread, like errno: ports on other threads fail on their own.
thread_local uint32_t g_last_error = 0;

SocketDevice *as_socket(PortDevice *device) { return reinterpret_cast<SocketDevice *>(device); }
const SocketDevice *as_socket(const PortDevice *device) { return reinterpret_cast<const SocketDevice *>(device); }

bool fail(uint32_t error) {
    g_last_error = error;
    return false;
}

bool usable(const SocketDevice *device) { return device != nullptr && device->socket != net::kNoSocket; }

bool lose(SocketDevice *device, uint32_t error) {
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

// Ends a purge's hold once its acknowledgement came or its wait is over.
void update_hold(SocketDevice *device) {
    if (device->purge != PurgeState::awaiting) return;
    if (device->session.purges_acknowledged() >= device->awaited_purge) {
        device->purge = PurgeState::acknowledging;
    } else if (net::now_ns() >= device->hold_until_ns) {
        device->purge = PurgeState::not_acknowledging;
    } else {
        return;
    }
    device->session.cut_at_purge_acknowledgement(false);
}

// Line bytes a reader may take: none while a purge's acknowledgement is due.
uint32_t available(SocketDevice *device) {
    update_hold(device);
    return device->purge == PurgeState::awaiting ? 0 : held(device);
}

// Sends queued bytes until none are left or the deadline passes; *moved
// tells whether any went. False at the deadline, or with the port lost.
bool send_queued(SocketDevice *device, int64_t deadline_ns, bool *moved) {
    telnet::ClientSession &session = device->session;
    while (session.outbox_count() > 0) {
        uint32_t error = 0;
        const long sent = net::send_some(device->socket, session.outbox(), session.outbox_count(), &error);
        if (sent < 0) return lose(device, error);
        session.outbox_sent(size_t(sent));
        *moved = *moved || sent > 0;
        if (session.outbox_count() == 0) break;
        const int64_t left = deadline_ns - net::now_ns();
        if (left <= 0) return false;
        net::wait_ready(device->socket, true, left);
    }
    return true;
}

// Sends what the socket takes now; the rest waits for the next chance.
bool send_at_once(SocketDevice *device) {
    bool moved = false;
    return send_queued(device, 0, &moved) || !device->lost;
}

// Takes what the socket holds into the inbox (decoded for Telnet) without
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
        const long got = net::receive_some(device->socket, into, room, &error);
        if (got < 0) return lose(device, error);
        if (got == 0) return true;
        if (device->telnet) {
            const size_t decoded = device->session.receive(raw, size_t(got), device->inbox + device->inbox_end);
            // Bytes ahead of a purge's acknowledgement left before the purge.
            if (device->session.cut()) device->inbox_start = device->inbox_end;
            device->inbox_end += uint32_t(decoded);
            if (!send_at_once(device)) return false;
        } else {
            device->inbox_end += uint32_t(got);
        }
        if (uint32_t(got) < room) return true;
    }
    return true;
}

// Waits until done says so or the deadline passes, reading what comes;
// line bytes that come meanwhile belong to no reader and are dropped.
template <typename Done>
bool await(SocketDevice *device, Done done, int64_t deadline_ns) {
    for (;;) {
        drop_inbox(device);
        if (done()) return true;
        const int64_t left = deadline_ns - net::now_ns();
        if (left <= 0 || device->lost) return false;
        net::wait_ready(device->socket, false, left);
        if (!pull(device)) return false;
    }
}

// Waits until a reader may take line bytes, the deadline passes or the
// connection is gone; wakes for the end of a purge's hold too.
void await_input(SocketDevice *device, int64_t deadline_ns) {
    while (pull(device) && available(device) == 0) {
        const int64_t now = net::now_ns();
        if (now >= deadline_ns) return;
        int64_t until = deadline_ns;
        if (device->purge == PurgeState::awaiting && device->hold_until_ns < until) until = device->hold_until_ns;
        net::wait_ready(device->socket, false, until - now);
    }
}

// Drops what waits in the inbox and in the socket now.
void drain(SocketDevice *device) {
    for (int reads = 0; reads < kDrainReads; ++reads) {
        drop_inbox(device);
        if (!pull(device) || held(device) == 0) break;
    }
    drop_inbox(device);
}

// Queues a COM port command; a full outbox means the server stopped reading.
bool queue_command(SocketDevice *device, uint8_t command, uint32_t value, size_t length) {
    uint8_t bytes[4];
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(value >> (8 * (length - 1 - i)));
    device->session.forget_acknowledgement(command);
    return device->session.send_command(command, bytes, length) || fail(net::kStoppedReading);
}

// Asks the server to drop what it holds (and for kPurgeBoth what it has not
// yet sent to the line), and drops what is here. The command goes as the
// socket takes it: what does not go now goes ahead of the next request.
void telnet_purge(SocketDevice *device, uint8_t which) {
    if (!queue_command(device, telnet::kPurgeData, which, 1)) return;
    drop_inbox(device);
    telnet::ClientSession &session = device->session;
    const uint32_t purge = session.purges_sent();
    switch (device->purge) {
        case PurgeState::unlearned: {
            const int64_t deadline = net::now_ns() + kAcknowledgementWaitNs;
            bool moved = false;
            const bool acknowledged = send_queued(device, deadline, &moved) &&
                                      await(
                                          device, [&] { return session.purges_acknowledged() >= purge; }, deadline);
            device->purge = acknowledged ? PurgeState::acknowledging : PurgeState::not_acknowledging;
            break;
        }
        case PurgeState::acknowledging:
        case PurgeState::awaiting:
            send_at_once(device);
            device->purge = PurgeState::awaiting;
            device->awaited_purge = purge;
            device->hold_until_ns = net::now_ns() + kPurgeAcknowledgementWaitNs;
            session.cut_at_purge_acknowledgement(true);
            break;
        case PurgeState::not_acknowledging: send_at_once(device); break;
    }
}

PortDevice *socket_open(const char *port_name) {
    NetworkAddress address;
    const AddressFault fault = parse_network_address(port_name, &address);
    if (fault != AddressFault::none) {
        fail(address_fault_error(fault));
        return nullptr;
    }
    uint32_t error = 0;
    const net::SocketHandle socket = net::connect_tcp(address.host, address.port, kConnectTimeoutMs, &error);
    if (socket == net::kNoSocket) {
        fail(error);
        return nullptr;
    }
    auto *owned = new (std::nothrow) SocketDevice{};
    if (owned == nullptr) {
        net::close_socket(socket);
        fail(net::kNoMemory);
        return nullptr;
    }
    SocketDevice &device = *owned;
    device.socket = socket;
    device.telnet = address.scheme == PortScheme::rfc2217;
    if (!device.telnet) return reinterpret_cast<PortDevice *>(&device);

    device.session.start();
    const telnet::ClientSession &session = device.session;
    const int64_t deadline = net::now_ns() + kNegotiationWaitNs;
    bool moved = false;
    const bool answered =
        send_queued(&device, deadline, &moved) &&
        await(
            &device, [&] { return session.com_port_agreed() || session.com_port_refused(); }, deadline);
    if (answered && session.com_port_agreed()) return reinterpret_cast<PortDevice *>(&device);
    fail(answered ? net::kOptionRefused : device.lost ? device.lost_error : net::kNoComPortAnswer);
    net::close_socket(socket);
    delete owned;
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
    struct Setting {
        uint8_t command;
        uint32_t value;
        size_t length;
    } const checked[] = {
        {telnet::kSetBaudRate, line->baud_rate, 4},
        {telnet::kSetDataSize, 8, 1},
        {telnet::kSetParity, telnet::kParityNone, 1},
        {telnet::kSetStopSize, telnet::kStopSizeOne, 1},
    };
    for (const Setting &setting : checked) {
        if (!queue_command(device, setting.command, setting.value, setting.length)) return false;
    }
    for (const uint8_t control : {telnet::kControlNoFlow, telnet::kControlDtrOff, telnet::kControlRtsOff}) {
        if (!queue_command(device, telnet::kSetControl, control, 1)) return false;
    }
    const int64_t deadline = net::now_ns() + kAcknowledgementWaitNs;
    bool moved = false;
    if (!send_queued(device, deadline, &moved)) return device->lost ? false : stalled(device, moved);
    const telnet::ClientSession &session = device->session;
    const auto all_acknowledged = [&] {
        for (const Setting &setting : checked) {
            if (!session.acknowledged(setting.command)) return false;
        }
        return true;
    };
    if (!await(device, all_acknowledged, deadline)) return fail(device->lost ? device->lost_error : net::kTimedOut);
    for (const Setting &setting : checked) {
        if (session.acknowledged_value(setting.command) != setting.value) return fail(net::kValueRefused);
    }
    return true;
}

bool socket_set_timeouts(PortDevice *port, const PortTimeouts *timeouts) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) return fail(net::kBadHandle);
    device->write_ms_per_byte = timeouts->write_total_multiplier;
    device->write_ms_constant = timeouts->write_total_constant;
    return true;
}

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
uint32_t socket_queued(PortDevice *port, uint32_t wait_us) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return 0;
    }
    // Past the reader's deadline its remaining polls only count what is
    // here: a server that sends without end must not be decoded 16002 times.
    if (wait_us > 0) await_input(device, net::now_ns() + int64_t{wait_us} * 1000);
    return available(device);
}

// Line bytes that come within timeout_ms; a lost connection is not waited on.
uint32_t socket_wait_input(PortDevice *port, uint32_t timeout_ms) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return 0;
    }
    await_input(device, net::now_ns() + int64_t{timeout_ms} * 1000000LL);
    return device->lost ? 0 : available(device);
}

IoStatus socket_read(PortDevice *port, uint8_t *buffer, uint32_t count, uint32_t *moved) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) return fail(net::kBadHandle), IoStatus::failed;
    const uint32_t ready = available(device);
    const uint32_t taken = count < ready ? count : ready;
    if (taken == 0 && device->lost) return fail(device->lost_error), IoStatus::failed;
    std::memcpy(buffer, device->inbox + device->inbox_start, taken);
    device->inbox_start += taken;
    *moved = taken;
    return IoStatus::done;
}

// Reads never go pending here: they take only what the inbox holds.
IoStatus socket_wait_read(PortDevice *port, uint32_t, uint32_t *) {
    fail(usable(as_socket(port)) ? net::kNotSupportedHere : net::kBadHandle);
    return IoStatus::failed;
}

bool send_raw(SocketDevice *device, const uint8_t *bytes, size_t count, int64_t deadline_ns) {
    bool moved = false;
    while (count > 0) {
        uint32_t error = 0;
        const long sent = net::send_some(device->socket, bytes, count, &error);
        if (sent < 0) return lose(device, error);
        bytes += sent;
        count -= size_t(sent);
        moved = moved || sent > 0;
        if (count == 0) break;
        const int64_t left = deadline_ns - net::now_ns();
        if (left <= 0) return stalled(device, moved);
        net::wait_ready(device->socket, true, left);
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
// once, and the write time-outs bound a server that stopped reading.
IoStatus socket_write(PortDevice *port, const uint8_t *bytes, uint32_t count, uint32_t *moved) {
    SocketDevice *device = as_socket(port);
    *moved = 0;
    if (!usable(device)) return fail(net::kBadHandle), IoStatus::failed;
    if (device->lost) return fail(device->lost_error), IoStatus::failed;
    const int64_t bound_ms = int64_t{device->write_ms_per_byte} * count + device->write_ms_constant;
    const int64_t deadline = net::now_ns() + bound_ms * 1000000LL;
    const bool sent =
        device->telnet ? send_telnet(device, bytes, count, deadline) : send_raw(device, bytes, count, deadline);
    if (!sent) return IoStatus::failed;
    *moved = count;
    return IoStatus::done;
}

bool socket_wait_write(PortDevice *port, uint32_t *moved) {
    *moved = 0;
    return fail(usable(as_socket(port)) ? net::kNotSupportedHere : net::kBadHandle);
}

void socket_close(PortDevice *port) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return;
    }
    net::close_socket(device->socket);
    delete device;
}

uint32_t socket_last_error() { return g_last_error; }

// A connection that failed, or whose peer closed it, is gone: looked at
// without waiting and without reading, so a status query notices at once.
bool socket_lost(const PortDevice *port) {
    const SocketDevice *device = as_socket(port);
    return usable(device) && (device->lost || net::peer_gone(device->socket));
}

}  // namespace

const PortOps socket_port_ops = {
    socket_open,       socket_set_line,  socket_set_timeouts,  socket_purge,      socket_queued,
    socket_read,       socket_wait_read, socket_write,         socket_wait_write, socket_close,
    socket_last_error, socket_lost,      socket_discard_input, socket_wait_input,
};

}  // namespace tandor
