// TLS with Schannel (SSPI). The server's certificate is checked here, not by
// Schannel: Wine's automatic validation accepts any certificate. The chain
// goes to the CA file's certificates alone (an engine with them as its only
// roots) or to the system's trust store; the name is checked by the SSL
// policy, and an IP address against the certificate's addresses by hand
// (Wine's policy ignores them), and the chain's trust from its own status
// (Wine's policy passes an unknown root). TLS 1.2: the credentials record
// used here offers no more. A client certificate's RSA key goes from its PEM
// file into a key container of the session's own, dropped at its end.
#define SECURITY_WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#include <security.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "tls_session.h"

namespace tandor::net {

namespace {

// One record: header, the largest ciphertext, and room to spare.
constexpr size_t kRecordCapacity = 5 + 16384 + 2048 + 512;
constexpr size_t kCaFileCapacity = 64 * 1024;
constexpr DWORD kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION |
                                  ISC_REQ_EXTENDED_ERROR;

}  // namespace

struct TlsSession {
    SOCKET socket;
    CredHandle credentials;
    CtxtHandle context;
    bool has_context;
    bool send_failed;       // a handshake token could not go: *error says why
    PCCERT_CONTEXT client;  // the client certificate given, with its key in a container of its own
    char key_container[48];
    SecPkgContext_StreamSizes sizes;
    size_t incoming_count;  // received, not yet decrypted
    size_t plain_start;     // decrypted, not yet handed out
    size_t plain_end;
    size_t out_start;  // encrypted, not yet sent
    size_t out_end;
    uint8_t incoming[kRecordCapacity];
    uint8_t plain[kRecordCapacity];
    uint8_t outgoing[kRecordCapacity];
};

namespace {

void drop_key_container(const char *name) {
    HCRYPTPROV dropped = 0;
    CryptAcquireContextA(&dropped, name, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

void end(TlsSession *session) {
    if (session->has_context) DeleteSecurityContext(&session->context);
    FreeCredentialsHandle(&session->credentials);
    if (session->client != nullptr) {
        CertFreeCertificateContext(session->client);
        drop_key_container(session->key_container);
    }
    delete session;
}

// Sends what is queued in outgoing; false when the socket failed.
bool flush(TlsSession *session, uint32_t *error) {
    while (session->out_start < session->out_end) {
        const long sent = send_some(session->socket, session->outgoing + session->out_start,
                                    session->out_end - session->out_start, error);
        if (sent < 0) return false;
        if (sent == 0) return true;
        session->out_start += size_t(sent);
    }
    session->out_start = session->out_end = 0;
    return true;
}

// Sends a handshake token whole, by the deadline.
bool send_token(SOCKET socket, const SecBuffer &token, int64_t deadline_ns, uint32_t *error) {
    const uint8_t *bytes = static_cast<const uint8_t *>(token.pvBuffer);
    size_t left = token.cbBuffer;
    while (left > 0) {
        const long sent = send_some(socket, bytes, left, error);
        if (sent < 0) return false;
        bytes += sent;
        left -= size_t(sent);
        if (left == 0) break;
        if (now_ns() >= deadline_ns) {
            *error = kNoTlsAnswer;
            return false;
        }
        wait_ready(socket, true, deadline_ns - now_ns());
    }
    return true;
}

// Whether incoming holds at least one whole record.
bool whole_record(const TlsSession *session) {
    if (session->incoming_count < 5) return false;
    const size_t length = size_t(session->incoming[3]) << 8 | session->incoming[4];
    return session->incoming_count >= 5 + length;
}

// Whether what came so far can begin a TLS record: a content type from
// change-cipher-spec (20) to heartbeat (24), major version 3. Wine's
// Schannel waits for more of anything else until the deadline.
bool looks_like_tls(const TlsSession *session) {
    const uint8_t *record = session->incoming;
    return (session->incoming_count < 1 || (record[0] >= 20 && record[0] <= 24)) &&
           (session->incoming_count < 2 || record[1] == 3);
}

// A PEM file's text; false when it cannot be read.
bool read_pem(const char *path, char *text, size_t capacity) {
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    const size_t size = std::fread(text, 1, capacity - 1, file);
    std::fclose(file);
    text[size] = 0;
    return size > 0;
}

// The next block of text labelled "-----BEGIN <label>-----" from *at on,
// decoded into der; its size, 0 when there is none. *at moves past it.
DWORD next_pem_block(const char **at, const char *label, BYTE *der, DWORD capacity) {
    char begin[64];
    char end[64];
    std::snprintf(begin, sizeof begin, "-----BEGIN %s-----", label);
    std::snprintf(end, sizeof end, "-----END %s-----", label);
    while (const char *start = std::strstr(*at, begin)) {
        const char *stop = std::strstr(start, end);
        if (stop == nullptr) return 0;
        stop += std::strlen(end);
        *at = stop;
        DWORD size = capacity;
        if (CryptStringToBinaryA(start, DWORD(stop - start), CRYPT_STRING_BASE64HEADER, der, &size, nullptr, nullptr)) {
            return size;
        }
    }
    return 0;
}

// Per thread: ports on other threads shake hands at the same time.
thread_local char g_pem[kCaFileCapacity];
thread_local BYTE g_der[kCaFileCapacity];

// The certificates of a PEM file in a memory store; null when it cannot be
// read or holds none.
HCERTSTORE load_ca_file(const char *path) {
    if (!read_pem(path, g_pem, sizeof g_pem)) return nullptr;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (store == nullptr) return nullptr;
    int added = 0;
    const char *at = g_pem;
    while (const DWORD size = next_pem_block(&at, "CERTIFICATE", g_der, sizeof g_der)) {
        added += CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, g_der, size, CERT_STORE_ADD_ALWAYS,
                                                  nullptr) != FALSE;
    }
    if (added > 0) return store;
    CertCloseStore(store, 0);
    return nullptr;
}

// The content of the DER element at *at, which must carry tag; *at moves
// past it. Null when it does not.
const BYTE *der_content(const BYTE **at, const BYTE *end, BYTE tag, DWORD *length) {
    const BYTE *p = *at;
    if (end - p < 2 || *p++ != tag) return nullptr;
    DWORD size = *p++;
    if (size & 0x80) {
        const DWORD bytes = size & 0x7f;
        if (bytes == 0 || bytes > 3 || DWORD(end - p) < bytes) return nullptr;
        size = 0;
        for (DWORD i = 0; i < bytes; ++i) size = size << 8 | *p++;
    }
    if (DWORD(end - p) < size) return nullptr;
    *at = p + size;
    *length = size;
    return p;
}

// The RSAPrivateKey inside a PKCS #8 PrivateKeyInfo (version, algorithm,
// the key as an octet string), found by hand: Wine decodes no
// PKCS_PRIVATE_KEY_INFO.
const BYTE *pkcs8_rsa_key(const BYTE *der, DWORD size, DWORD *length) {
    const BYTE *at = der;
    DWORD info_size = 0;
    const BYTE *info = der_content(&at, der + size, 0x30, &info_size);
    if (info == nullptr) return nullptr;
    const BYTE *end = info + info_size;
    DWORD skipped = 0;
    at = info;
    if (!der_content(&at, end, 0x02, &skipped) || !der_content(&at, end, 0x30, &skipped)) return nullptr;
    return der_content(&at, end, 0x04, length);
}

// An RSA key from PEM (PKCS #8 "PRIVATE KEY" or PKCS #1 "RSA PRIVATE KEY")
// as CryptoAPI's key blob, in blob; its size, 0 when there is none.
DWORD rsa_key_blob(const char *path, BYTE *blob, DWORD capacity) {
    if (!read_pem(path, g_pem, sizeof g_pem)) return 0;
    const char *at = g_pem;
    DWORD size = next_pem_block(&at, "PRIVATE KEY", g_der, sizeof g_der);
    const BYTE *rsa = size > 0 ? pkcs8_rsa_key(g_der, size, &size) : g_der;
    if (size == 0) {
        at = g_pem;
        size = next_pem_block(&at, "RSA PRIVATE KEY", g_der, sizeof g_der);
    }
    DWORD blob_size = capacity;
    return rsa != nullptr && size > 0 &&
                   CryptDecodeObjectEx(X509_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, rsa, size, 0, nullptr, blob, &blob_size)
               ? blob_size
               : 0;
}

// The client certificate of cert's file with the key of key's (or cert's)
// file, the key put in a key container named container for Schannel to
// find; null when either cannot be read.
PCCERT_CONTEXT load_client_certificate(const TlsSettings &settings, const char *container) {
    thread_local BYTE blob[8192];
    const DWORD blob_size = rsa_key_blob(settings.key[0] ? settings.key : settings.cert, blob, sizeof blob);
    if (blob_size == 0 || !read_pem(settings.cert, g_pem, sizeof g_pem)) return nullptr;
    const char *at = g_pem;
    const DWORD size = next_pem_block(&at, "CERTIFICATE", g_der, sizeof g_der);
    PCCERT_CONTEXT certificate = size ? CertCreateCertificateContext(X509_ASN_ENCODING, g_der, size) : nullptr;
    if (certificate == nullptr) return nullptr;
    drop_key_container(container);
    HCRYPTPROV provider = 0;
    HCRYPTKEY key = 0;
    bool kept = CryptAcquireContextA(&provider, container, MS_ENHANCED_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET) &&
                CryptImportKey(provider, blob, blob_size, 0, CRYPT_EXPORTABLE, &key);
    if (key != 0) CryptDestroyKey(key);
    if (provider != 0) CryptReleaseContext(provider, 0);
    wchar_t wide_container[48] = {};
    MultiByteToWideChar(CP_ACP, 0, container, -1, wide_container, 47);
    wchar_t wide_provider[] = MS_ENHANCED_PROV_W;
    CRYPT_KEY_PROV_INFO where = {wide_container, wide_provider, PROV_RSA_FULL, 0, 0, nullptr, AT_KEYEXCHANGE};
    kept = kept && CertSetCertificateContextProperty(certificate, CERT_KEY_PROV_INFO_PROP_ID, 0, &where);
    if (kept) return certificate;
    CertFreeCertificateContext(certificate);
    drop_key_container(container);
    return nullptr;
}

// The address of an IP literal (4 or 16 bytes), 0 for a name.
size_t address_of(const char *host, uint8_t *address) {
    if (inet_pton(AF_INET, host, address) == 1) return 4;
    if (inet_pton(AF_INET6, host, address) == 1) return 16;
    return 0;
}

// Whether the certificate lists the address among its subject's
// alternative names.
bool names_address(PCCERT_CONTEXT certificate, const uint8_t *address, size_t size) {
    const CERT_INFO *info = certificate->pCertInfo;
    const CERT_EXTENSION *extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
    if (extension == nullptr) return false;
    CERT_ALT_NAME_INFO *names = nullptr;
    DWORD names_size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &names_size)) {
        return false;
    }
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY &entry = names->rgAltEntry[i];
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == size &&
                std::memcmp(entry.IPAddress.pbData, address, size) == 0;
    }
    LocalFree(names);
    return found;
}

// The server's certificate against the CA file (or the system's store) and
// the host; 0 when it holds, else our code.
uint32_t verify_server(const CtxtHandle &context, const TlsSettings &settings) {
    PCCERT_CONTEXT server = nullptr;
    if (QueryContextAttributesA(const_cast<CtxtHandle *>(&context), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) !=
            SEC_E_OK ||
        server == nullptr) {
        return kCertificateUntrusted;
    }
    HCERTSTORE roots = nullptr;
    HCERTCHAINENGINE engine = nullptr;
    if (settings.ca[0]) {
        roots = load_ca_file(settings.ca);
        if (roots == nullptr) {
            CertFreeCertificateContext(server);
            return kTlsFileUnusable;
        }
        // The record as Windows 7 knew it: Wine refuses the later, larger one.
        CERT_CHAIN_ENGINE_CONFIG config = {};
        config.cbSize = offsetof(CERT_CHAIN_ENGINE_CONFIG, dwExclusiveFlags);
        config.hExclusiveRoot = roots;
        CertCreateCertificateChainEngine(&config, &engine);
    }
    uint32_t verdict = kCertificateUntrusted;
    CERT_CHAIN_PARA chain_para = {};
    chain_para.cbSize = sizeof chain_para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if ((roots == nullptr || engine != nullptr) &&
        CertGetCertificateChain(engine, server, nullptr, server->hCertStore, &chain_para, 0, nullptr, &chain)) {
        uint8_t address[16];
        const size_t address_size = address_of(settings.host, address);
        wchar_t wide_host[256] = {};
        MultiByteToWideChar(CP_UTF8, 0, settings.host, -1, wide_host, 255);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        ssl.pwszServerName = address_size ? nullptr : wide_host;  // an address is matched below
        CERT_CHAIN_POLICY_PARA policy = {};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS status = {};
        status.cbSize = sizeof status;
        // The chain's own verdict first: Wine's policy passes a chain to a
        // root nobody trusts. Revocation cannot be known here, offline.
        constexpr DWORD kUnknowable = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
        const bool chained = (chain->TrustStatus.dwErrorStatus & ~kUnknowable) == 0;
        if (chained && CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
            if (status.dwError == DWORD(CERT_E_CN_NO_MATCH)) {
                verdict = kCertificateWrongName;
            } else if (status.dwError == 0) {
                verdict = address_size && !names_address(server, address, address_size) ? kCertificateWrongName : 0;
            }
        }
        CertFreeCertificateChain(chain);
    }
    if (engine != nullptr) CertFreeCertificateChainEngine(engine);
    if (roots != nullptr) CertCloseStore(roots, 0);
    CertFreeCertificateContext(server);
    return verdict;
}

// One step of the handshake with what has come in; SEC_E_OK when done.
SECURITY_STATUS step(TlsSession *session, const char *target, bool first, int64_t deadline_ns, uint32_t *error) {
    SecBuffer in[2] = {{DWORD(session->incoming_count), SECBUFFER_TOKEN, session->incoming},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const SECURITY_STATUS status = InitializeSecurityContextA(
        &session->credentials, first ? nullptr : &session->context, const_cast<char *>(target), kContextRequest, 0, 0,
        first ? nullptr : &in_desc, 0, &session->context, &out_desc, &attributes, nullptr);
    if (first) session->has_context = true;
    if (out[0].pvBuffer != nullptr && out[0].cbBuffer > 0) {
        session->send_failed = !send_token(session->socket, out[0], deadline_ns, error);
        FreeContextBuffer(out[0].pvBuffer);
        if (session->send_failed) return SEC_E_INTERNAL_ERROR;
    }
    if (status == SEC_E_INCOMPLETE_MESSAGE || first) return status;
    // What follows the handshake's records is the server's first data.
    if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
        std::memmove(session->incoming, session->incoming + session->incoming_count - in[1].cbBuffer, in[1].cbBuffer);
        session->incoming_count = in[1].cbBuffer;
    } else {
        session->incoming_count = 0;
    }
    return status;
}

bool is_address(const char *host) {
    uint8_t address[16];
    return address_of(host, address) != 0;
}

}  // namespace

TlsSession *tls_handshake(SocketHandle socket, const TlsSettings &settings, int64_t deadline_ns, uint32_t *error) {
    TlsSession *session = new TlsSession{};
    session->socket = socket;
    if (settings.cert[0]) {
        static std::atomic<unsigned> opened{0};
        std::snprintf(session->key_container, sizeof session->key_container, "tandor-%lu-%u", GetCurrentProcessId(),
                      opened.fetch_add(1) + 1);
        session->client = load_client_certificate(settings, session->key_container);
        if (session->client == nullptr) {
            *error = kTlsFileUnusable;
            delete session;
            return nullptr;
        }
    }
    SCHANNEL_CRED credentials = {};
    credentials.dwVersion = SCHANNEL_CRED_VERSION;
    credentials.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    if (session->client != nullptr) {
        credentials.cCreds = 1;
        credentials.paCred = &session->client;
    }
    char package[] = UNISP_NAME_A;
    if (AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &credentials, nullptr, nullptr,
                                  &session->credentials, nullptr) != SEC_E_OK) {
        *error = kNotTls;
        session->credentials = CredHandle{};
        end(session);
        return nullptr;
    }
    const char *target = is_address(settings.host) ? nullptr : settings.host;
    SECURITY_STATUS status = step(session, target, true, deadline_ns, error);
    while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE) {
        if (status == SEC_I_CONTINUE_NEEDED && session->incoming_count > 0) {
            status = step(session, target, false, deadline_ns, error);
            continue;
        }
        const int64_t left = deadline_ns - now_ns();
        if (left <= 0) {
            *error = kNoTlsAnswer;
            end(session);
            return nullptr;
        }
        wait_ready(socket, false, left);
        const long got = receive_some(socket, session->incoming + session->incoming_count,
                                      kRecordCapacity - session->incoming_count, error);
        if (got < 0 || session->incoming_count + size_t(got) == kRecordCapacity) {
            if (got >= 0) *error = kNotTls;
            end(session);
            return nullptr;
        }
        if (got == 0) continue;
        session->incoming_count += size_t(got);
        if (!looks_like_tls(session)) {
            *error = kNotTls;
            end(session);
            return nullptr;
        }
        status = step(session, target, false, deadline_ns, error);
    }
    if (status != SEC_E_OK) {
        if (!session->send_failed) *error = kNotTls;
        end(session);
        return nullptr;
    }
    const uint32_t verdict = verify_server(session->context, settings);
    if (verdict != 0 ||
        QueryContextAttributesA(&session->context, SECPKG_ATTR_STREAM_SIZES, &session->sizes) != SEC_E_OK) {
        *error = verdict != 0 ? verdict : kNotTls;
        end(session);
        return nullptr;
    }
    return session;
}

long tls_send(TlsSession *session, const uint8_t *bytes, size_t count, uint32_t *error) {
    if (!flush(session, error)) return -1;
    if (session->out_end > 0 || count == 0) return 0;
    const SecPkgContext_StreamSizes &sizes = session->sizes;
    const size_t taken = count < sizes.cbMaximumMessage ? count : sizes.cbMaximumMessage;
    uint8_t *record = session->outgoing;
    std::memcpy(record + sizes.cbHeader, bytes, taken);
    SecBuffer buffers[4] = {
        {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
        {DWORD(taken), SECBUFFER_DATA, record + sizes.cbHeader},
        {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + taken},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
    if (EncryptMessage(&session->context, 0, &description, 0) != SEC_E_OK) {
        *error = kConnectionClosed;
        return -1;
    }
    session->out_start = 0;
    session->out_end = buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer;
    if (!flush(session, error)) return -1;
    return long(taken);
}

long tls_receive(TlsSession *session, uint8_t *buffer, size_t capacity, uint32_t *error) {
    if (!flush(session, error)) return -1;
    if (session->plain_start == session->plain_end) {
        session->plain_start = session->plain_end = 0;
        uint32_t closed = 0;
        const long got = whole_record(session)
                             ? 0
                             : receive_some(session->socket, session->incoming + session->incoming_count,
                                            kRecordCapacity - session->incoming_count, &closed);
        if (got > 0) session->incoming_count += size_t(got);
        if (whole_record(session)) {
            SecBuffer buffers[4] = {
                {DWORD(session->incoming_count), SECBUFFER_DATA, session->incoming},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc description = {SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = DecryptMessage(&session->context, &description, 0, nullptr);
            if (status != SEC_E_OK) {
                *error = kConnectionClosed;  // close_notify, or a record that does not decrypt
                return -1;
            }
            const SecBuffer *extra = nullptr;
            for (const SecBuffer &part : buffers) {
                if (part.BufferType == SECBUFFER_DATA) {
                    std::memcpy(session->plain, part.pvBuffer, part.cbBuffer);
                    session->plain_end = part.cbBuffer;
                }
                if (part.BufferType == SECBUFFER_EXTRA) extra = &part;
            }
            const size_t left = extra ? extra->cbBuffer : 0;
            std::memmove(session->incoming, session->incoming + session->incoming_count - left, left);
            session->incoming_count = left;
        } else if (got < 0) {
            *error = closed;
            return -1;
        }
    }
    const size_t ready = session->plain_end - session->plain_start;
    const size_t taken = ready < capacity ? ready : capacity;
    std::memcpy(buffer, session->plain + session->plain_start, taken);
    session->plain_start += taken;
    return long(taken);
}

bool tls_buffered(const TlsSession *session) {
    return session->plain_start < session->plain_end || whole_record(session);
}

bool tls_sending(const TlsSession *session) { return session->out_start < session->out_end; }

void tls_end(TlsSession *session) { end(session); }

}  // namespace tandor::net
