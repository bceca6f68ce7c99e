// A throwaway certificate authority and the certificates the TLS tests
// need, made with the openssl command line in a temporary folder of their
// own (a short path: it travels inside port names of at most 127
// characters). Removed with the object.
#pragma once

#include <string>

namespace tandor::test {

class TestCertificates {
public:
    // Throws std::runtime_error when openssl fails.
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates &) = delete;
    TestCertificates &operator=(const TestCertificates &) = delete;

    std::string file(const char *name) const { return folder_ + "/" + name; }
    // ca.pem: the authority; server.pem/.key: for DNS:localhost and
    // IP:127.0.0.1; other.pem/.key: for DNS:other.invalid only, by the same
    // authority; stranger.pem: another authority; client.pem/.key: a
    // self-signed client, the one allowed below auth/, and cl.pem, both in
    // one file; pinned.pem/.key: a self-signed server for localhost and
    // 127.0.0.1.
    std::string folder() const { return folder_; }

private:
    std::string folder_;
};

}  // namespace tandor::test
