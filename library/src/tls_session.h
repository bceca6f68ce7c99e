// TLS over a connected non-blocking socket, one file per platform
// (tls_openssl.cpp, tls_schannel.cpp). The server is always verified: its
// chain to the CA file (or the system's trust store) and the host name or
// IP address it was reached by; there is no way to turn that off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "socket_io.h"

namespace tandor::net {

struct TlsSession;  // each platform defines its own

struct TlsSettings {
    const char *host;  // the name or address the server must prove
    const char *ca;    // PEM file; empty: the system's trust store
    const char *cert;  // PEM client certificate; empty: none
    const char *key;   // PEM key; empty: in cert's file
};

// Shakes hands within the deadline; null with *error set on failure
// (kCertificateUntrusted, kCertificateWrongName, kNotTls, kTlsFileUnusable,
// kTimedOut, or the socket's own error).
TlsSession *tls_handshake(SocketHandle socket, const TlsSettings &settings, int64_t deadline_ns, uint32_t *error);

// As send_some and receive_some, for the line's bytes inside TLS.
long tls_send(TlsSession *session, const uint8_t *bytes, size_t count, uint32_t *error);
long tls_receive(TlsSession *session, uint8_t *buffer, size_t capacity, uint32_t *error);

// Bytes (or records) taken off the socket and not yet handed out: a wait
// on the socket would miss them.
bool tls_buffered(const TlsSession *session);
// Encrypted bytes still to go out before the socket takes more.
bool tls_sending(const TlsSession *session);

// Says goodbye (without waiting) and frees the session; the socket stays.
void tls_end(TlsSession *session);

}  // namespace tandor::net
