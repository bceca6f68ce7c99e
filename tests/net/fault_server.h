// A COM port server of the tests' own, for what ser2net will not do on
// request: each fault is one way a device server behaves. It listens on a
// free port of 127.0.0.1 and serves one client at a time on a thread of its
// own; it answers the distance and lux requests with fixed values.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tandor::test {

// A socket listening on 127.0.0.1 at a port of the kernel's choice, put in
// *port; receive_buffer, when not 0, sizes the accepted sockets' receive
// buffers. Throws std::runtime_error when it cannot listen.
int listen_on_loopback(int *port, int receive_buffer = 0);

enum class Fault {
    never_negotiates,          // accepts, reads, says nothing
    refuses_com_port,          // answers the COM port option with DONT
    refuses_baud_rate,         // acknowledges every baud rate as 1200
    cuts_mid_reply,            // sends half a reply, then closes
    commands_between_bytes,    // Telnet commands between every two reply bytes
    floods_and_stops_reading,  // after the first request: DO ECHO without end, nothing read
    accepts_late,              // the next client accepted late_accept_ms after the last one left
    acknowledges_first_purge,  // later purges are carried out but never acknowledged
};

class FaultServer {
public:
    // late_accept_ms: the waits of accepts_late, one per client in turn
    // (the first client is accepted at once).
    explicit FaultServer(Fault fault, std::vector<int> late_accept_ms = {1500});
    ~FaultServer();
    FaultServer(const FaultServer &) = delete;
    FaultServer &operator=(const FaultServer &) = delete;

    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    void serve();
    void serve_client(int client);
    void flood(int client);

    Fault fault_;
    std::vector<int> late_accept_ms_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tandor::test
