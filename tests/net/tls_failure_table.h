// The TLS ports that must open and those that must not, with the code each
// fails with: one table for the Linux tests and those under Wine, the codes
// the platform's own (socket_io.h). The servers: "good" holds server.pem
// (DNS:localhost, IP:127.0.0.1), "other" other.pem (DNS:other.invalid),
// both from ca.pem; "plain" is a COM port server without TLS, "silent" one
// that accepts and says nothing. Files are those of TestCertificates.
#pragma once

#include <cstdint>

#include "socket_io.h"

namespace tandor::test {

struct TlsOpenCase {
    const char *server;
    const char *host;
    const char *ca;  // "": none given, the system's trust store
    uint32_t error;  // 0: opens and serves
};

constexpr TlsOpenCase kTlsOpenCases[] = {
    {"good", "localhost", "ca.pem", 0},
    {"good", "127.0.0.1", "ca.pem", 0},
    {"good", "127.0.0.1", "stranger.pem", net::kCertificateUntrusted},
    {"good", "localhost", "", net::kCertificateUntrusted},
    {"other", "localhost", "ca.pem", net::kCertificateWrongName},
    {"other", "127.0.0.1", "ca.pem", net::kCertificateWrongName},
    {"plain", "127.0.0.1", "ca.pem", net::kNotTls},
    {"silent", "127.0.0.1", "ca.pem", net::kNoTlsAnswer},
    {"good", "127.0.0.1", "none.pem", net::kTlsFileUnusable},
};

}  // namespace tandor::test
