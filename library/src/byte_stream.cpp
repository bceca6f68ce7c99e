/*
 * Puts a socket and an optional TLS session behind one set of calls: each send, receive and wait
 * branches on whether tls is set, and open and close keep both fields in step.
 */
#include "byte_stream.h"

namespace tandor::net {

bool open_stream(ByteStream *stream, const char *host, const char *port, const TlsSettings *tls, int64_t deadline_ns,
                 uint32_t *error) {
    *stream = ByteStream{};
    // The time left becomes the connect timeout in whole milliseconds, 0 once the deadline has
    // passed; 2,500,000 ns left gives 2.
    const int64_t left_ms = (deadline_ns - now_ns()) / 1000000LL;
    stream->socket = connect_tcp(host, port, left_ms > 0 ? uint32_t(left_ms) : 0, error);
    if (stream->socket == kNoSocket) return false;
    if (tls == nullptr) return true;
    stream->tls = tls_handshake(stream->socket, *tls, deadline_ns, error);
    if (stream->tls != nullptr) return true;
    // A failed handshake closes the socket it ran over, leaving the stream empty.
    close_stream(stream);
    return false;
}

long stream_send(ByteStream &stream, const uint8_t *bytes, size_t count, uint32_t *error) {
    return stream.tls ? tls_send(stream.tls, bytes, count, error) : send_some(stream.socket, bytes, count, error);
}

long stream_receive(ByteStream &stream, uint8_t *buffer, size_t capacity, uint32_t *error) {
    return stream.tls ? tls_receive(stream.tls, buffer, capacity, error)
                      : receive_some(stream.socket, buffer, capacity, error);
}

void stream_wait(const ByteStream &stream, bool for_write, int64_t timeout_ns) {
    // Bytes already decrypted inside the TLS layer do not show on the socket, so no wait is
    // needed.
    if (stream.tls && !for_write && tls_buffered(stream.tls)) return;
    // Encrypted bytes left over from a send wait for room first: the next
    // receive sends them on.
    wait_ready(stream.socket, for_write || (stream.tls && tls_sending(stream.tls)), timeout_ns);
}

bool stream_gone(const ByteStream &stream) { return peer_gone(stream.socket); }

void close_stream(ByteStream *stream) {
    if (stream->tls) tls_end(stream->tls);
    if (stream->socket != kNoSocket) close_socket(stream->socket);
    *stream = ByteStream{};
}

}  // namespace tandor::net
