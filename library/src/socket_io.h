// The little the network port needs from the platform's sockets (POSIX
// sockets, Winsock): a TCP connection with a time-out, non-blocking sends and
// receives, a wait for readiness and a look at whether the peer is gone.
// Errors are the platform's codes (errno, WSAGetLastError).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "monotonic_clock.h"

namespace tandor::net {

#if defined(_WIN32)
using SocketHandle = uintptr_t;  // SOCKET
constexpr SocketHandle kNoSocket = ~SocketHandle{0};
constexpr uint32_t kHostNotFound = 11001;               // WSAHOST_NOT_FOUND
constexpr uint32_t kTimedOut = 10060;                   // WSAETIMEDOUT
constexpr uint32_t kOptionRefused = 10043;              // WSAEPROTONOSUPPORT
constexpr uint32_t kConnectionClosed = 10054;           // WSAECONNRESET
constexpr uint32_t kValueRefused = 87;                  // ERROR_INVALID_PARAMETER, as for a COM port's baud rate
constexpr uint32_t kBadHandle = 6;                      // ERROR_INVALID_HANDLE
constexpr uint32_t kStoppedReading = 10055;             // WSAENOBUFS: nothing left for the server
constexpr uint32_t kNoComPortAnswer = 1460;             // ERROR_TIMEOUT: no answer to the COM port option
constexpr uint32_t kServerSaysInUse = 10048;            // WSAEADDRINUSE: "Port's device already in use"
constexpr uint32_t kClosedAfterHandshake = 10053;       // WSAECONNABORTED
constexpr uint32_t kCertificateUntrusted = 0x80090325;  // SEC_E_UNTRUSTED_ROOT
constexpr uint32_t kCertificateWrongName = 0x80090322;  // SEC_E_WRONG_PRINCIPAL
constexpr uint32_t kNotTls = 0x80090326;                // SEC_E_ILLEGAL_MESSAGE
constexpr uint32_t kTlsFileUnusable = 0x80092003;       // CRYPT_E_FILE_ERROR
constexpr uint32_t kNoTlsAnswer = 0x80090318;           // SEC_E_INCOMPLETE_MESSAGE: no handshake in time
constexpr uint32_t kNoMemory = 8;                       // ERROR_NOT_ENOUGH_MEMORY
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
// No errno says "no such host": ENODATA comes from neither ttys nor sockets.
constexpr uint32_t kHostNotFound = ENODATA;
constexpr uint32_t kTimedOut = ETIMEDOUT;
constexpr uint32_t kOptionRefused = EPROTONOSUPPORT;
constexpr uint32_t kConnectionClosed = ECONNRESET;
constexpr uint32_t kValueRefused = EINVAL;
constexpr uint32_t kBadHandle = EBADF;
constexpr uint32_t kStoppedReading = ENOBUFS;  // nothing left for the server
constexpr uint32_t kNoComPortAnswer = ETIME;   // no answer to the COM port option
constexpr uint32_t kNoMemory = ENOMEM;
// What a server says or does at the open, and what TLS finds wrong; each
// has its own words in the tools.
constexpr uint32_t kServerSaysInUse = EADDRINUSE;         // "Port's device already in use"
constexpr uint32_t kClosedAfterHandshake = ECONNABORTED;  // it may want a client certificate
constexpr uint32_t kCertificateUntrusted = EKEYREJECTED;  // no chain to the CA
constexpr uint32_t kCertificateWrongName = EREMCHG;       // for another name or address
constexpr uint32_t kNotTls = EPROTO;                      // no TLS server there
constexpr uint32_t kTlsFileUnusable = ENOKEY;             // the CA, certificate or key file
constexpr uint32_t kNoTlsAnswer = ENOMSG;                 // no handshake in time: silent, or a plain port
#endif

// The library's clock, in nanoseconds.
inline int64_t now_ns() { return monotonic_us() * 1000; }

// Connects to host:port (numeric port text) within timeout_ms, the name's
// lookup included (a resolver that does not answer is given up on at the
// deadline and left to finish on its own), trying each address the name
// resolves to. The socket is non-blocking, with TCP_NODELAY
// and keepalive on. kNoSocket with *error set on failure.
SocketHandle connect_tcp(const char *host, const char *port, uint32_t timeout_ms, uint32_t *error);

// Bytes sent, 0 when the socket takes none now; -1 with *error on failure.
long send_some(SocketHandle socket, const uint8_t *bytes, size_t count, uint32_t *error);

// Bytes received, 0 when none are waiting; -1 with *error when the
// connection failed or the peer closed it (kConnectionClosed).
long receive_some(SocketHandle socket, uint8_t *buffer, size_t capacity, uint32_t *error);

// Waits until the socket can be read (or written) or timeout_ns passed.
void wait_ready(SocketHandle socket, bool for_write, int64_t timeout_ns);

// True when the peer closed the connection or it failed. Looks without
// waiting and reads nothing.
bool peer_gone(SocketHandle socket);

void close_socket(SocketHandle socket);

// Sleeps for about ns (a pause between tries).
void pause(int64_t ns);

}  // namespace tandor::net
