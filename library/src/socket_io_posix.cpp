// POSIX sockets for the network port.
#include "socket_io.h"

#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "port_name.h"

namespace tandor::net {

namespace {

// A dead peer behind a quiet link is noticed after about 10 + 3 x 2 s.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;

bool poll_for(int fd, short events, int64_t timeout_ns, short *revents) {
    pollfd entry = {fd, events, 0};
    const int64_t left = timeout_ns > 0 ? timeout_ns : 0;
    const timespec timeout = {static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
    const int ready = ppoll(&entry, 1, &timeout, nullptr);
    *revents = entry.revents;
    return ready > 0;
}

void tune(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

// A name lookup runs on glibc's resolver thread (getaddrinfo_a), waited for
// until the connection's deadline. One that is given up on may still be
// running: its slot stays abandoned until it ends and is taken back by a
// later lookup, so a silent resolver costs a slot, never a wait past the
// deadline. Ports of other threads share the slots: a lookup waits for a
// free one until its deadline.
enum class Slot { free, owned, abandoned };
struct Lookup {
    gaicb request;
    addrinfo hints;
    char host[kPortNameCapacity];
    char port[8];
    Slot slot;
};
constexpr int kLookupSlots = 4;
constexpr int64_t kSlotPollNs = 5000000;
Lookup g_lookups[kLookupSlots];
std::mutex g_slots;  // every Lookup::slot; the rest of an owned slot is its owner's

// Under g_slots.
void reclaim_finished_lookups() {
    for (Lookup &lookup : g_lookups) {
        if (lookup.slot != Slot::abandoned || gai_error(&lookup.request) == EAI_INPROGRESS) continue;
        if (lookup.request.ar_result != nullptr) freeaddrinfo(lookup.request.ar_result);
        lookup.slot = Slot::free;
    }
}

// A slot of the caller's own, or null when none came free by the deadline.
Lookup *claim_slot(int64_t deadline_ns) {
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(g_slots);
            reclaim_finished_lookups();
            for (Lookup &lookup : g_lookups) {
                if (lookup.slot != Slot::free) continue;
                lookup.slot = Slot::owned;
                return &lookup;
            }
        }
        const int64_t left = deadline_ns - now_ns();
        if (left <= 0) return nullptr;
        pause(left < kSlotPollNs ? left : kSlotPollNs);
    }
}

void release_slot(Lookup *lookup, Slot slot) {
    const std::lock_guard<std::mutex> hold(g_slots);
    lookup->slot = slot;
}

uint32_t lookup_error(int status) {
    if (status == EAI_SYSTEM) return uint32_t(errno);
    if (status == EAI_MEMORY) return ENOMEM;
    return kHostNotFound;
}

// The addresses of host:port, or null with *error set.
addrinfo *resolve(const char *host, const char *port, int64_t deadline_ns, uint32_t *error) {
    Lookup *lookup = claim_slot(deadline_ns);
    if (lookup == nullptr) {
        *error = ETIMEDOUT;  // every slot held by a resolver that does not answer
        return nullptr;
    }
    lookup->request = gaicb{};
    lookup->hints = addrinfo{};
    snprintf(lookup->host, sizeof lookup->host, "%s", host);
    snprintf(lookup->port, sizeof lookup->port, "%s", port);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->request.ar_name = lookup->host;
    lookup->request.ar_service = lookup->port;
    lookup->request.ar_request = &lookup->hints;
    gaicb *requests[] = {&lookup->request};
    const int started = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
    if (started != 0) {
        release_slot(lookup, Slot::free);
        *error = lookup_error(started);
        return nullptr;
    }
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const int64_t left = deadline_ns - now_ns();
        if (left <= 0) {
            release_slot(lookup, gai_cancel(&lookup->request) == EAI_CANCELED ? Slot::free : Slot::abandoned);
            *error = ETIMEDOUT;
            return nullptr;
        }
        const timespec wait = {static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        gai_suspend(requests, 1, &wait);
    }
    const int status = gai_error(&lookup->request);
    addrinfo *result = lookup->request.ar_result;
    release_slot(lookup, Slot::free);
    if (status != 0) {
        *error = lookup_error(status);
        return nullptr;
    }
    return result;
}

// One address: 0 once connected, else the error.
int connect_one(int fd, const addrinfo *address, int64_t deadline_ns) {
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    short revents = 0;
    if (!poll_for(fd, POLLOUT, deadline_ns - now_ns(), &revents)) return ETIMEDOUT;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

}  // namespace

SocketHandle connect_tcp(const char *host, const char *port, uint32_t timeout_ms, uint32_t *error) {
    const int64_t deadline = now_ns() + int64_t{timeout_ms} * 1000000LL;
    addrinfo *addresses = resolve(host, port, deadline, error);
    if (addresses == nullptr) return kNoSocket;
    *error = kHostNotFound;
    int fd = kNoSocket;
    for (const addrinfo *address = addresses; address != nullptr && fd == kNoSocket; address = address->ai_next) {
        if (now_ns() >= deadline) {
            *error = ETIMEDOUT;
            break;
        }
        fd = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            *error = uint32_t(errno);
            fd = kNoSocket;
            continue;
        }
        const int failed = connect_one(fd, address, deadline);
        if (failed != 0) {
            *error = uint32_t(failed);
            ::close(fd);
            fd = kNoSocket;
        }
    }
    freeaddrinfo(addresses);
    if (fd != kNoSocket) tune(fd);
    return fd;
}

long send_some(SocketHandle socket, const uint8_t *bytes, size_t count, uint32_t *error) {
    const ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL);
    if (sent >= 0) return long(sent);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    *error = uint32_t(errno == EPIPE ? ECONNRESET : errno);
    return -1;
}

long receive_some(SocketHandle socket, uint8_t *buffer, size_t capacity, uint32_t *error) {
    const ssize_t got = recv(socket, buffer, capacity, MSG_DONTWAIT);
    if (got > 0) return long(got);
    if (got == 0) {
        *error = kConnectionClosed;
        return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    *error = uint32_t(errno);
    return -1;
}

// A server that writes twice in a row (an answer, then acknowledgements)
// holds its second write until the first is acknowledged (Nagle): our
// acknowledgement goes out at once instead of after the delayed-ACK timer's
// 40 ms. The kernel drops the flag by itself, so it is set before each wait.
void wait_ready(SocketHandle socket, bool for_write, int64_t timeout_ns) {
    const int on = 1;
    if (!for_write) setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    short revents = 0;
    poll_for(socket, for_write ? POLLOUT : POLLIN, timeout_ns, &revents);
}

bool peer_gone(SocketHandle socket) {
    short revents = 0;
    poll_for(socket, POLLIN | POLLRDHUP, 0, &revents);
    return (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void close_socket(SocketHandle socket) { ::close(socket); }

void pause(int64_t ns) {
    const timespec wait = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    nanosleep(&wait, nullptr);
}

}  // namespace tandor::net
