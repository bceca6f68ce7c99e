// Runs Debian's ser2net for a test: serves pseudo-terminals on 127.0.0.1,
// each through a raw TCP or a Telnet COM port accepter on a free port, with
// a configuration in a temporary folder of its own. Stopped by the
// destructor (and with the test process, should that die).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tandor::test {

struct Ser2netLink {
    std::string device;  // the pseudo-terminal served
    bool telnet;         // telnet(rfc2217) accepter, else raw tcp
    // Inside TLS with this key and certificate (PEM files), when given.
    std::string tls_key = {};
    std::string tls_cert = {};
    // Clients must show a certificate found below this folder
    // (DIR/<CN>/allowed_certs), when given.
    std::string client_auth_dir = {};
};

class Ser2netProcess {
public:
    // extra_options: YAML lines for every connection's options block, e.g.
    // "chardelay: false". Throws std::runtime_error when ser2net does not
    // start listening.
    explicit Ser2netProcess(std::vector<Ser2netLink> links, std::vector<std::string> extra_options = {});
    ~Ser2netProcess();
    Ser2netProcess(const Ser2netProcess &) = delete;
    Ser2netProcess &operator=(const Ser2netProcess &) = delete;

    int port(size_t link) const { return ports_.at(link); }
    // socket://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT, or tls:// and
    // rfc2217+tls:// for a link inside TLS.
    std::string url(size_t link) const;
    // SIGTERM, a bounded wait, then SIGKILL. Idempotent.
    void stop();

private:
    // One start on fresh ports; what went wrong, or empty once it listens.
    std::string start(const std::vector<std::string> &extra_options);

    std::vector<Ser2netLink> links_;
    std::vector<int> ports_;
    std::string folder_;
    pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int free_port();
// count such ports, all different.
std::vector<int> free_ports(size_t count);

}  // namespace tandor::test
