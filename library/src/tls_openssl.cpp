// TLS with OpenSSL. The socket is reached through a BIO of our own that
// sends with MSG_NOSIGNAL: OpenSSL's socket BIO writes with write(), and a
// server gone away would raise SIGPIPE in the host program.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include "tls_session.h"

namespace tandor::net {

// Owns both OpenSSL objects for one connection. end() frees the SSL before its context and accepts
// a null ssl, since tls_handshake can fail before SSL_new has run.
struct TlsSession {
    SSL_CTX *context;
    SSL *ssl;
};

namespace {

// A send that would block or was interrupted marks the BIO for retry, so SSL_get_error reports
// SSL_ERROR_WANT_WRITE instead of a failure; the negative result is still returned.
int bio_write(BIO *bio, const char *bytes, int count) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = send(int(BIO_get_fd(bio, nullptr)), bytes, size_t(count), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
    return int(sent);
}

// MSG_DONTWAIT keeps each read from blocking even on a blocking socket, leaving the waiting to
// wait_ready. A would-block sets the retry flag, which surfaces as SSL_ERROR_WANT_READ.
int bio_read(BIO *bio, char *buffer, int capacity) {
    BIO_clear_retry_flags(bio);
    const ssize_t got = recv(int(BIO_get_fd(bio, nullptr)), buffer, size_t(capacity), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
    return int(got);
}

// The descriptor is kept as an integer in the BIO's data pointer, which BIO_set_fd and BIO_get_fd
// reach through the two fd commands. Flush succeeds because nothing is buffered here, and every
// other command answers 0.
long bio_control(BIO *bio, int command, long number, void *pointer) {
    switch (command) {
        case BIO_C_SET_FD:
            BIO_set_data(bio, reinterpret_cast<void *>(intptr_t(*static_cast<int *>(pointer))));
            BIO_set_init(bio, 1);
            return 1;
        case BIO_C_GET_FD: return long(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
        case BIO_CTRL_FLUSH: return 1;
        default: (void)number; return 0;
    }
}

// The method is built once and shared by every BIO. No destroy callback is set, so freeing the BIO
// never closes the socket.
BIO *socket_bio(int socket) {
    static BIO_METHOD *method = [] {
        BIO_METHOD *made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "tandor");
        BIO_meth_set_write(made, bio_write);
        BIO_meth_set_read(made, bio_read);
        BIO_meth_set_ctrl(made, bio_control);
        return made;
    }();
    BIO *bio = BIO_new(method);
    if (bio != nullptr) BIO_set_fd(bio, socket, BIO_NOCLOSE);
    return bio;
}

// Trust comes from the CA file when one is named, otherwise from OpenSSL's default paths. With a
// certificate but no key file, the key is read from the certificate file, for example one PEM
// holding both.
bool load_files(SSL_CTX *context, const TlsSettings &settings) {
    const bool trusted = settings.ca[0] ? SSL_CTX_load_verify_locations(context, settings.ca, nullptr) == 1
                                        : SSL_CTX_set_default_verify_paths(context) == 1;
    if (!trusted) return false;
    if (settings.cert[0] == 0) return true;
    const char *key = settings.key[0] ? settings.key : settings.cert;
    return SSL_CTX_use_certificate_chain_file(context, settings.cert) == 1 &&
           SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) == 1 && SSL_CTX_check_private_key(context) == 1;
}

// Why a handshake failed, in our codes.
uint32_t handshake_error(SSL *ssl, int result) {
    // A verification failure outranks the I/O state. If only the socket failed (negative result,
    // errno set, nothing queued by OpenSSL), errno is returned. A close or other syscall failure
    // gives kConnectionClosed, and anything else means the peer spoke no TLS.
    const long verified = SSL_get_verify_result(ssl);
    if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return kCertificateWrongName;
    }
    if (verified != X509_V_OK) return kCertificateUntrusted;
    const int kind = SSL_get_error(ssl, result);
    if (kind == SSL_ERROR_SYSCALL || kind == SSL_ERROR_ZERO_RETURN) {
        return errno != 0 && ERR_peek_error() == 0 && result < 0 ? uint32_t(errno) : kConnectionClosed;
    }
    return kNotTls;
}

// The parsed value is only compared after the free, never read.
bool is_address(const char *host) {
    ASN1_OCTET_STRING *address = a2i_IPADDRESS(host);
    ASN1_OCTET_STRING_free(address);
    return address != nullptr;
}

void end(TlsSession *session) {
    SSL_free(session->ssl);
    SSL_CTX_free(session->context);
    delete session;
}

}  // namespace

TlsSession *tls_handshake(SocketHandle socket, const TlsSettings &settings, int64_t deadline_ns, uint32_t *error) {
    // handshake_error relies on ERR_peek_error, so errors queued earlier on this thread must not
    // be mistaken for this handshake's.
    ERR_clear_error();
    TlsSession *session = new TlsSession{SSL_CTX_new(TLS_client_method()), nullptr};
    SSL_CTX *context = session->context;
    if (context == nullptr || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        *error = ENOMEM;
        end(session);
        return nullptr;
    }
    if (!load_files(context, settings)) {
        *error = kTlsFileUnusable;
        end(session);
        return nullptr;
    }
    // Together with SSL_set1_host, this makes the handshake fail on an untrusted chain or a wrong
    // name, which handshake_error reads back.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // Partial writes let tls_send return fewer bytes than asked. A moving buffer lets a retried
    // write pass the same data from another address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    session->ssl = SSL_new(context);
    BIO *bio = socket_bio(socket);
    // The BIO is freed here because the SSL owns it only after SSL_set_bio.
    if (session->ssl == nullptr || bio == nullptr || SSL_set1_host(session->ssl, settings.host) != 1) {
        BIO_free(bio);
        *error = ENOMEM;
        end(session);
        return nullptr;
    }
    SSL_set_bio(session->ssl, bio, bio);
    // The name for virtual hosts; an address is no name to send.
    if (!is_address(settings.host)) SSL_set_tlsext_host_name(session->ssl, settings.host);
    for (;;) {
        // errno is cleared so that a value found after a failure belongs to this attempt.
        errno = 0;
        const int result = SSL_connect(session->ssl);
        if (result == 1) return session;
        const int kind = SSL_get_error(session->ssl, result);
        // For example, WANT_READ with 2 s left waits up to 2 s for readability and retries. Once
        // left reaches 0 while still wanting I/O, the error is kNoTlsAnswer.
        const int64_t left = deadline_ns - now_ns();
        if ((kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) || left <= 0) {
            *error = left <= 0 && (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE)
                         ? kNoTlsAnswer
                         : handshake_error(session->ssl, result);
            end(session);
            return nullptr;
        }
        wait_ready(socket, kind == SSL_ERROR_WANT_WRITE, left);
    }
}

// Returns 0 when the write would block and -1 with *error on failure. EPIPE is reported as
// ECONNRESET.
long tls_send(TlsSession *session, const uint8_t *bytes, size_t count, uint32_t *error) {
    if (count == 0) return 0;
    size_t sent = 0;
    errno = 0;
    const int result = SSL_write_ex(session->ssl, bytes, count, &sent);
    if (result == 1) return long(sent);
    const int kind = SSL_get_error(session->ssl, result);
    if (kind == SSL_ERROR_WANT_WRITE || kind == SSL_ERROR_WANT_READ) return 0;
    *error =
        kind == SSL_ERROR_SYSCALL && errno != 0 ? uint32_t(errno == EPIPE ? ECONNRESET : errno) : kConnectionClosed;
    return -1;
}

long tls_receive(TlsSession *session, uint8_t *buffer, size_t capacity, uint32_t *error) {
    size_t got = 0;
    errno = 0;
    const int result = SSL_read_ex(session->ssl, buffer, capacity, &got);
    if (result == 1) return long(got);
    const int kind = SSL_get_error(session->ssl, result);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) return 0;
    *error = kind == SSL_ERROR_SYSCALL && errno != 0 ? uint32_t(errno) : kConnectionClosed;
    // Leaves the thread's error queue empty for later calls.
    ERR_clear_error();
    return -1;
}

// Data that is decrypted or already received can be read without waiting on the socket.
bool tls_buffered(const TlsSession *session) { return SSL_has_pending(session->ssl) == 1; }

bool tls_sending(const TlsSession *) { return false; }  // OpenSSL keeps what is left and sends it on the next write

void tls_end(TlsSession *session) {
    // Sends close_notify without waiting for the peer's reply, and discards whatever error it
    // queues.
    SSL_shutdown(session->ssl);
    ERR_clear_error();
    end(session);
}

}  // namespace tandor::net
