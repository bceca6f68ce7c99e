// The bytes of a serial line behind a device server, over plain TCP or
// inside TLS: the one place that knows which. The socket port table moves
// its bytes through here and never sees TLS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "socket_io.h"
#include "tls_session.h"

namespace tandor::net {

struct ByteStream {
    SocketHandle socket = kNoSocket;
    TlsSession *tls = nullptr;  // null: plain TCP
};

// Connects to host:port and, with tls set, shakes hands, all by the
// deadline. False with *error set; the stream is then closed.
bool open_stream(ByteStream *stream, const char *host, const char *port, const TlsSettings *tls, int64_t deadline_ns,
                 uint32_t *error);

long stream_send(ByteStream &stream, const uint8_t *bytes, size_t count, uint32_t *error);
long stream_receive(ByteStream &stream, uint8_t *buffer, size_t capacity, uint32_t *error);
// Waits until the stream can be read (or written) or timeout_ns passed; at
// once when bytes wait inside the TLS layer.
void stream_wait(const ByteStream &stream, bool for_write, int64_t timeout_ns);
bool stream_gone(const ByteStream &stream);
void close_stream(ByteStream *stream);

}  // namespace tandor::net
