// Serves pseudo-terminals through ser2net for tests that run elsewhere (the
// Windows tests under Wine), with the same Ser2netProcess as the tests here,
// so that one place writes ser2net's configuration.
//
//   tandor_ser2net raw:DEVICE | telnet:DEVICE | tls:DEVICE | rfc2217+tls:DEVICE |
//                  tls-other:DEVICE | tls-client:DEVICE | closed | silent ...
//
// Prints one URL a line, in the order of the arguments, then serves until
// SIGTERM, SIGINT or SIGHUP, and stops ser2net. tls and rfc2217+tls serve
// inside TLS with a certificate for localhost and 127.0.0.1, tls-other
// with one for another name; their URLs carry ?ca= with the CA file, beside
// which lie the other files of TestCertificates. tls-client serves the
// self-signed pinned.pem (its URL's ?ca=) to clients that show cl.pem. closed: a port on
// 127.0.0.1 that nothing listens on; silent: a server that accepts and
// says nothing.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "fault_server.h"
#include "ser2net_process.h"
#include "test_certificates.h"

namespace {

volatile std::sig_atomic_t stop_asked = 0;

void ask_stop(int) { stop_asked = 1; }

struct Kind {
    const char *name;
    bool telnet;
    const char *certificate;  // "": no TLS
    bool client_auth;         // the client must show cl.pem
};
constexpr Kind kKinds[] = {
    {"raw", false, "", false},
    {"telnet", true, "", false},
    {"tls", false, "server", false},
    {"rfc2217+tls", true, "server", false},
    {"tls-other", false, "other", false},
    {"tls-client", false, "pinned", true},
};

}  // namespace

int main(int argc, char **argv) {
    using tandor::test::Ser2netLink;
    std::vector<Ser2netLink> links;
    std::vector<int> link_of_argument;  // -1: closed, -2: silent
    try {
        const tandor::test::TestCertificates files;
        for (int i = 1; i < argc; ++i) {
            const std::string argument = argv[i];
            const auto colon = argument.find(':');
            const std::string kind = argument.substr(0, colon);
            const Kind *known = nullptr;
            for (const Kind &entry : kKinds) known = kind == entry.name ? &entry : known;
            if (argument == "closed" || argument == "silent") {
                link_of_argument.push_back(argument == "closed" ? -1 : -2);
            } else if (colon != std::string::npos && known != nullptr) {
                link_of_argument.push_back(int(links.size()));
                const std::string certificate = known->certificate;
                links.push_back({argument.substr(colon + 1), known->telnet,
                                 certificate.empty() ? "" : files.file((certificate + ".key").c_str()),
                                 certificate.empty() ? "" : files.file((certificate + ".pem").c_str()),
                                 known->client_auth ? files.file("auth") : ""});
            } else {
                std::fprintf(stderr,
                             "usage: tandor_ser2net raw:DEVICE | telnet:DEVICE | tls:DEVICE | "
                             "rfc2217+tls:DEVICE | tls-other:DEVICE | tls-client:DEVICE | closed | silent ...\n");
                return 2;
            }
        }
        tandor::test::Ser2netProcess server(links);
        // Blocked only now: ser2net, started above, keeps the default mask;
        // the silent server's thread, started below, blocks them too.
        sigset_t stops, before;
        sigemptyset(&stops);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            std::signal(signal, ask_stop);
            sigaddset(&stops, signal);
        }
        sigprocmask(SIG_BLOCK, &stops, &before);
        tandor::test::FaultServer silent(tandor::test::Fault::never_negotiates);
        for (const int link : link_of_argument) {
            std::string url;
            if (link == -1) url = "socket://127.0.0.1:" + std::to_string(tandor::test::free_port());
            if (link == -2) url = "socket" + silent.url().substr(silent.url().find(':'));
            if (link >= 0) url = server.url(size_t(link));
            if (link >= 0 && !links[size_t(link)].tls_cert.empty()) {
                url += "?ca=" + files.file(links[size_t(link)].client_auth_dir.empty() ? "ca.pem" : "pinned.pem");
            }
            std::printf("%s\n", url.c_str());
        }
        std::fflush(stdout);
        while (!stop_asked) sigsuspend(&before);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "tandor_ser2net: %s\n", error.what());
        return 1;
    }
    return 0;
}
