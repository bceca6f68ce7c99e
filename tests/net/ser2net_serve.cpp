// Serves pseudo-terminals through ser2net for tests that run elsewhere (the
// Windows tests under Wine), with the same Ser2netProcess as the tests here,
// so that one place writes ser2net's configuration.
//
//   tandor_ser2net raw:DEVICE | telnet:DEVICE | closed ...
//
// Prints one URL a line, in the order of the arguments (closed: a port on
// 127.0.0.1 that nothing listens on), then serves until SIGTERM, SIGINT or
// SIGHUP, and stops ser2net.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ser2net_process.h"

namespace {

volatile std::sig_atomic_t stop_asked = 0;

void ask_stop(int) { stop_asked = 1; }

}  // namespace

int main(int argc, char **argv) {
    using tandor::test::Ser2netLink;
    std::vector<Ser2netLink> links;
    std::vector<int> link_of_argument;  // -1: closed
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto colon = argument.find(':');
        const std::string kind = argument.substr(0, colon);
        if (argument == "closed") {
            link_of_argument.push_back(-1);
        } else if (colon != std::string::npos && (kind == "raw" || kind == "telnet")) {
            link_of_argument.push_back(int(links.size()));
            links.push_back({argument.substr(colon + 1), kind == "telnet"});
        } else {
            std::fprintf(stderr, "usage: tandor_ser2net raw:DEVICE | telnet:DEVICE | closed ...\n");
            return 2;
        }
    }
    try {
        tandor::test::Ser2netProcess server(links);
        // Blocked only now: ser2net, started above, keeps the default mask.
        sigset_t stops, before;
        sigemptyset(&stops);
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            std::signal(signal, ask_stop);
            sigaddset(&stops, signal);
        }
        sigprocmask(SIG_BLOCK, &stops, &before);
        for (const int link : link_of_argument) {
            const std::string url =
                link < 0 ? "socket://127.0.0.1:" + std::to_string(tandor::test::free_port()) : server.url(link);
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
