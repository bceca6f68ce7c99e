// A serial line behind a device server: socket://HOST:PORT (raw TCP, the
// line's bytes and nothing else) and rfc2217://HOST:PORT (Telnet with the
// COM port option: line settings and purges travel as commands, 0xFF is
// doubled). Received bytes are decoded into an inbox as they are pulled off
// the socket, so the status query counts line bytes only, and the reader
// never sees a Telnet command.
#include <cstring>
#include <initializer_list>

#include "port.h"
#include "port_name.h"
#include "socket_io.h"
#include "telnet_codec.h"

namespace tandor {

namespace {

namespace telnet = tandor::telnet;

// Time-outs of an open: the connection, the server's agreement to the COM
// port option, and each acknowledgement of a line setting or a purge.
// Commands for the modem lines and flow control are not waited for: some
// servers never acknowledge them (ser2net on a pseudo-terminal).
constexpr uint32_t kConnectTimeoutMs = 3000;
constexpr int64_t kNegotiationWaitNs = 1000 * 1000000LL;
constexpr int64_t kAcknowledgementWaitNs = 500 * 1000000LL;
// How long a reader waits for a reply that does not come, as on a local port.
constexpr int64_t kIdleReplyWaitNs = 1500 * 1000000LL;
// A purge takes what is waiting now, a bounded number of reads.
constexpr int kDrainReads = 16;
constexpr uint32_t kInboxCapacity = 4096;

struct SocketDevice {
    net::SocketHandle socket;
    bool telnet;
    bool lost;
    uint32_t lost_error;
    // The server acknowledges purges: line bytes ahead of the acknowledgement
    // are dropped as they arrive, so a discard waits for nothing.
    bool purge_acknowledged;
    bool purge_probed;
    uint32_t write_ms_per_byte;
    uint32_t write_ms_constant;
    int64_t idle_deadline_ns;
    uint32_t inbox_start;
    uint32_t inbox_end;
    uint8_t inbox[kInboxCapacity];
    telnet::ClientSession session;
};

SocketDevice g_device;
uint32_t g_last_error = 0;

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

uint32_t available(const SocketDevice *device) { return device->inbox_end - device->inbox_start; }

void drop_inbox(SocketDevice *device) { device->inbox_start = device->inbox_end = 0; }

// Sends the session's queued answers and commands, waiting for room in the
// socket until the deadline.
bool send_outbox(SocketDevice *device, int64_t deadline_ns) {
    telnet::ClientSession &session = device->session;
    while (session.outbox_count() > 0) {
        uint32_t error = 0;
        const long sent = net::send_some(device->socket, session.outbox(), session.outbox_count(), &error);
        if (sent < 0) return lose(device, error);
        session.outbox_sent(size_t(sent));
        if (sent == 0) {
            const int64_t left = deadline_ns - net::now_ns();
            if (left <= 0) return fail(net::kTimedOut);
            net::wait_ready(device->socket, true, left);
        }
    }
    return true;
}

// Takes what the socket holds into the inbox (decoded for Telnet) without
// waiting. False once the connection is gone.
bool pull(SocketDevice *device) {
    if (device->lost) return false;
    if (available(device) == 0) drop_inbox(device);
    for (;;) {
        const uint32_t room = kInboxCapacity - device->inbox_end;
        if (room == 0) return true;
        uint8_t raw[kInboxCapacity];
        uint8_t *into = device->telnet ? raw : device->inbox + device->inbox_end;
        uint32_t error = 0;
        const long got = net::receive_some(device->socket, into, room, &error);
        if (got < 0) return lose(device, error);
        if (got == 0) return true;
        if (device->telnet) {
            device->inbox_end += uint32_t(device->session.receive(raw, size_t(got), device->inbox + device->inbox_end));
            // Answers to negotiation are a few bytes: the socket takes them.
            if (!send_outbox(device, net::now_ns() + kAcknowledgementWaitNs)) return false;
        } else {
            device->inbox_end += uint32_t(got);
        }
        if (uint32_t(got) < room) return true;
    }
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

// Drops what waits in the inbox and in the socket now.
void drain(SocketDevice *device) {
    for (int reads = 0; reads < kDrainReads; ++reads) {
        drop_inbox(device);
        if (!pull(device) || available(device) == 0) break;
    }
    drop_inbox(device);
}

bool send_command(SocketDevice *device, uint8_t command, uint32_t value, size_t length) {
    uint8_t bytes[4];
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(value >> (8 * (length - 1 - i)));
    device->session.forget_acknowledgement(command);
    return device->session.send_command(command, bytes, length) || fail(net::kNotSupportedHere);
}

// Asks the server to drop what it holds (and for kPurgeBoth what it has not
// yet sent to the line), and drops what is here. The first purge learns
// whether the server acknowledges purges.
void telnet_purge(SocketDevice *device, uint8_t which) {
    if (!send_command(device, telnet::kPurgeData, which, 1)) return;
    device->session.drop_until_purge_acknowledged(device->purge_acknowledged || !device->purge_probed);
    if (!send_outbox(device, net::now_ns() + kAcknowledgementWaitNs)) return;
    drop_inbox(device);
    if (device->purge_probed) return;
    device->purge_probed = true;
    const telnet::ClientSession &session = device->session;
    device->purge_acknowledged = await(
        device, [&] { return session.acknowledged(telnet::kPurgeData); }, net::now_ns() + kAcknowledgementWaitNs);
    device->session.drop_until_purge_acknowledged(false);
}

PortDevice *socket_open(const char *port_name) {
    NetworkAddress address;
    if (!parse_network_address(port_name, &address)) {
        fail(kNoNameError);
        return nullptr;
    }
    uint32_t error = 0;
    const net::SocketHandle socket = net::connect_tcp(address.host, address.port, kConnectTimeoutMs, &error);
    if (socket == net::kNoSocket) {
        fail(error);
        return nullptr;
    }
    // Nothing of an earlier connection carries over.
    SocketDevice &device = g_device;
    device = SocketDevice{};
    device.socket = socket;
    device.telnet = address.scheme == PortScheme::rfc2217;
    if (!device.telnet) return reinterpret_cast<PortDevice *>(&device);

    device.session.start();
    const telnet::ClientSession &session = device.session;
    const int64_t deadline = net::now_ns() + kNegotiationWaitNs;
    const bool answered =
        send_outbox(&device, deadline) &&
        await(
            &device, [&] { return session.com_port_agreed() || session.com_port_refused(); }, deadline);
    if (answered && session.com_port_agreed()) return reinterpret_cast<PortDevice *>(&device);
    fail(answered ? net::kOptionRefused : device.lost ? device.lost_error : net::kTimedOut);
    net::close_socket(socket);
    device.socket = net::kNoSocket;
    return nullptr;
}

constexpr uint8_t kParityCodes[] = {1, 2, 3};  // none, odd, even
constexpr uint8_t kStopSizeCodes[] = {1, 2};   // one, two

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
        {telnet::kSetDataSize, line->data_bits, 1},
        {telnet::kSetParity, kParityCodes[int(line->parity)], 1},
        {telnet::kSetStopSize, kStopSizeCodes[int(line->stop_bits)], 1},
    };
    const uint8_t flow = line->cts_flow ? 3 : line->xon_xoff ? 2 : telnet::kControlNoFlow;
    const uint8_t dtr = line->dtr_on ? 8 : telnet::kControlDtrOff;
    const uint8_t rts = line->rts_on ? 11 : telnet::kControlRtsOff;
    for (const Setting &setting : checked) {
        if (!send_command(device, setting.command, setting.value, setting.length)) return false;
    }
    for (const uint8_t control : {flow, dtr, rts}) {
        if (!send_command(device, telnet::kSetControl, control, 1)) return false;
    }
    const int64_t deadline = net::now_ns() + kAcknowledgementWaitNs;
    if (!send_outbox(device, deadline)) return false;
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
uint32_t socket_queued(PortDevice *port, int poll_number) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return 0;
    }
    if (poll_number == 0) device->idle_deadline_ns = net::now_ns() + kIdleReplyWaitNs;
    if (!pull(device)) return available(device);
    while (available(device) == 0) {
        const int64_t left = device->idle_deadline_ns - net::now_ns();
        if (left <= 0) {
            // A purge acknowledgement that never came must not swallow
            // the replies of every later reader.
            device->session.drop_until_purge_acknowledged(false);
            break;
        }
        net::wait_ready(device->socket, false, left);
        if (!pull(device)) break;
    }
    return available(device);
}

// Line bytes that come within timeout_ms; a lost connection is not waited on.
uint32_t socket_wait_input(PortDevice *port, uint32_t timeout_ms) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) {
        fail(net::kBadHandle);
        return 0;
    }
    const int64_t deadline = net::now_ns() + int64_t{timeout_ms} * 1000000LL;
    bool connected = pull(device);
    while (connected && available(device) == 0) {
        const int64_t left = deadline - net::now_ns();
        if (left <= 0) break;
        net::wait_ready(device->socket, false, left);
        connected = pull(device);
    }
    return device->lost ? 0 : available(device);
}

IoStatus socket_read(PortDevice *port, uint8_t *buffer, uint32_t count, uint32_t *moved) {
    SocketDevice *device = as_socket(port);
    if (!usable(device)) return fail(net::kBadHandle), IoStatus::failed;
    const uint32_t taken = count < available(device) ? count : available(device);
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

bool send_all(SocketDevice *device, const uint8_t *bytes, size_t count, int64_t deadline_ns) {
    while (count > 0) {
        uint32_t error = 0;
        const long sent = net::send_some(device->socket, bytes, count, &error);
        if (sent < 0) return lose(device, error);
        bytes += sent;
        count -= size_t(sent);
        if (count == 0) break;
        const int64_t left = deadline_ns - net::now_ns();
        if (left <= 0) return fail(net::kTimedOut);
        net::wait_ready(device->socket, true, left);
    }
    return true;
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
    if (!device->telnet) {
        if (!send_all(device, bytes, count, deadline)) return IoStatus::failed;
        *moved = count;
        return IoStatus::done;
    }
    if (!send_outbox(device, deadline)) return IoStatus::failed;
    uint32_t done = 0;
    while (done < count) {
        uint8_t escaped[512];
        size_t consumed = 0;
        const size_t size = telnet::escape(bytes + done, count - done, escaped, sizeof escaped, &consumed);
        if (!send_all(device, escaped, size, deadline)) return IoStatus::failed;
        done += uint32_t(consumed);
        *moved = done;
    }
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
    device->socket = net::kNoSocket;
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
