// Winsock for the network port. Winsock is started on the first connection
// and left running: the port may be opened again at any time.
#include "socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#include <cstdio>

#include "port_name.h"

namespace tandor::net {

namespace {

// A dead peer behind a quiet link is noticed after about 10 + 10 x 2 s
// (Windows probes ten times).
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 2000;

timeval as_timeval(int64_t timeout_ns) {
    const int64_t left = timeout_ns > 0 ? timeout_ns : 0;
    return timeval{static_cast<long>(left / 1000000000LL), static_cast<long>(left % 1000000000LL / 1000)};
}

bool started() {
    static int result = -1;
    if (result != 0) {
        WSADATA data;
        result = WSAStartup(MAKEWORD(2, 2), &data);
    }
    return result == 0;
}

void tune(SOCKET socket) {
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), sizeof on);
    tcp_keepalive values = {1, kKeepIdleMs, kKeepIntervalMs};
    DWORD returned = 0;
    WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr);
    // Every segment acknowledged at once: a server that writes twice in a row
    // holds its second write until the first is acknowledged (Nagle), and
    // Windows delays acknowledgements by up to 200 ms. Older systems refuse
    // the request; they keep their delay.
    DWORD every_segment = 1;
    WSAIoctl(socket, SIO_TCP_SET_ACK_FREQUENCY, &every_segment, sizeof every_segment, nullptr, 0, &returned, nullptr,
             nullptr);
}

// A name lookup runs on a thread of its own, waited for until the
// connection's deadline. One that is given up on finishes on its own: the
// slot is shared by the two sides (refs) and whoever lets go last frees
// the result, so a silent resolver costs a slot, never a wait past the
// deadline.
struct Lookup {
    volatile LONG refs;
    HANDLE done;
    char host[kPortNameCapacity];
    char port[8];
    addrinfo *result;
    int status;
};
// Lookups of names at once, from ports on as many threads.
constexpr int kLookupSlots = 16;
constexpr DWORD kSlotPauseMs = 10;
Lookup g_lookups[kLookupSlots];

void let_go(Lookup *lookup) {
    if (InterlockedDecrement(&lookup->refs) != 0) return;
    if (lookup->result != nullptr) freeaddrinfo(lookup->result);
    lookup->result = nullptr;
}

DWORD WINAPI run_lookup(void *argument) {
    Lookup *lookup = static_cast<Lookup *>(argument);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    lookup->status = getaddrinfo(lookup->host, lookup->port, &hints, &lookup->result);
    SetEvent(lookup->done);
    let_go(lookup);
    return 0;
}

uint32_t lookup_error(int status) {
    return status == WSAHOST_NOT_FOUND || status == WSANO_DATA || status == WSATRY_AGAIN || status == WSANO_RECOVERY
               ? kHostNotFound
               : uint32_t(status);
}

// A free slot, waited for until the deadline while other ports' lookups
// hold them all; null when none came free.
Lookup *take_slot(int64_t deadline_ns) {
    for (;;) {
        for (Lookup &slot : g_lookups) {
            if (InterlockedCompareExchange(&slot.refs, 2, 0) == 0) return &slot;
        }
        if (now_ns() >= deadline_ns) return nullptr;
        Sleep(kSlotPauseMs);
    }
}

// The addresses of host:port, or null with *error set. An address needs no
// resolver: it is taken at once, without a thread.
addrinfo *resolve(const char *host, const char *port, int64_t deadline_ns, uint32_t *error) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo *numeric = nullptr;
    if (getaddrinfo(host, port, &hints, &numeric) == 0) return numeric;
    Lookup *lookup = take_slot(deadline_ns);
    if (lookup == nullptr) {
        *error = kTimedOut;  // every slot held by a resolver that does not answer
        return nullptr;
    }
    if (lookup->done == nullptr) lookup->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(lookup->done);
    snprintf(lookup->host, sizeof lookup->host, "%s", host);
    snprintf(lookup->port, sizeof lookup->port, "%s", port);
    lookup->result = nullptr;
    lookup->status = 0;
    HANDLE thread = lookup->done != nullptr ? CreateThread(nullptr, 0, run_lookup, lookup, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        *error = uint32_t(GetLastError());
        lookup->refs = 0;
        return nullptr;
    }
    CloseHandle(thread);
    const int64_t left_ms = (deadline_ns - now_ns()) / 1000000LL;
    if (WaitForSingleObject(lookup->done, left_ms > 0 ? DWORD(left_ms) : 0) != WAIT_OBJECT_0) {
        *error = kTimedOut;
        let_go(lookup);
        return nullptr;
    }
    addrinfo *result = lookup->status == 0 ? lookup->result : nullptr;
    if (result == nullptr) *error = lookup_error(lookup->status);
    lookup->result = nullptr;  // the caller's now
    let_go(lookup);
    return result;
}

// One address: 0 once connected, else the error.
int connect_one(SOCKET socket, const addrinfo *address, int64_t deadline_ns) {
    if (connect(socket, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) return 0;
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval timeout = as_timeval(deadline_ns - now_ns());
    const int ready = select(0, nullptr, &writable, &failed, &timeout);
    if (ready == 0) return WSAETIMEDOUT;
    if (ready < 0) return WSAGetLastError();
    if (FD_ISSET(socket, &writable)) return 0;
    int result = 0;
    int size = sizeof result;
    getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&result), &size);
    return result != 0 ? result : WSAECONNREFUSED;
}

}  // namespace

SocketHandle connect_tcp(const char *host, const char *port, uint32_t timeout_ms, uint32_t *error) {
    if (!started()) {
        *error = uint32_t(WSAGetLastError());
        return kNoSocket;
    }
    const int64_t deadline = now_ns() + int64_t{timeout_ms} * 1000000LL;
    addrinfo *addresses = resolve(host, port, deadline, error);
    if (addresses == nullptr) return kNoSocket;
    *error = kHostNotFound;
    SOCKET connected = INVALID_SOCKET;
    for (const addrinfo *address = addresses; address != nullptr && connected == INVALID_SOCKET;
         address = address->ai_next) {
        if (now_ns() >= deadline) {
            *error = kTimedOut;
            break;
        }
        SOCKET candidate = socket(address->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (candidate == INVALID_SOCKET) {
            *error = uint32_t(WSAGetLastError());
            continue;
        }
        u_long non_blocking = 1;
        ioctlsocket(candidate, FIONBIO, &non_blocking);
        SetHandleInformation(reinterpret_cast<HANDLE>(candidate), HANDLE_FLAG_INHERIT, 0);
        const int failed = connect_one(candidate, address, deadline);
        if (failed != 0) {
            *error = uint32_t(failed);
            closesocket(candidate);
            continue;
        }
        connected = candidate;
    }
    freeaddrinfo(addresses);
    if (connected == INVALID_SOCKET) return kNoSocket;
    tune(connected);
    return connected;
}

long send_some(SocketHandle socket, const uint8_t *bytes, size_t count, uint32_t *error) {
    const int sent = send(socket, reinterpret_cast<const char *>(bytes), static_cast<int>(count), 0);
    if (sent >= 0) return sent;
    const int failure = WSAGetLastError();
    if (failure == WSAEWOULDBLOCK) return 0;
    *error = uint32_t(failure);
    return -1;
}

long receive_some(SocketHandle socket, uint8_t *buffer, size_t capacity, uint32_t *error) {
    const int got = recv(socket, reinterpret_cast<char *>(buffer), static_cast<int>(capacity), 0);
    if (got > 0) return got;
    if (got == 0) {
        *error = kConnectionClosed;
        return -1;
    }
    const int failure = WSAGetLastError();
    if (failure == WSAEWOULDBLOCK) return 0;
    *error = uint32_t(failure);
    return -1;
}

void wait_ready(SocketHandle socket, bool for_write, int64_t timeout_ns) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket, &ready);
    timeval timeout = as_timeval(timeout_ns);
    select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, nullptr, &timeout);
}

// Readable with nothing to read: the peer closed (or the connection failed).
bool peer_gone(SocketHandle socket) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval none = {0, 0};
    const int ready = select(0, &readable, nullptr, nullptr, &none);
    if (ready < 0) return true;
    if (ready == 0) return false;
    u_long waiting = 0;
    return ioctlsocket(socket, FIONREAD, &waiting) != 0 || waiting == 0;
}

void close_socket(SocketHandle socket) { closesocket(socket); }

void pause(int64_t ns) { Sleep(DWORD(ns / 1000000LL)); }

}  // namespace tandor::net
