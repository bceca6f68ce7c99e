/*
 * Runs a one-client-at-a-time Telnet COM port server for the tests. The constructor opens a
 * loopback listener and starts a thread running serve, which polls and accepts a client, serves it
 * to the end, then closes it. serve_client sends the opening negotiation the fault calls for and
 * feeds what it receives through the Telnet Decoder into a ClientStream. ClientStream answers
 * requests and COM port subnegotiations by writing straight to the socket. The atomic stopping_
 * flag, set by the destructor before the join, ends every loop within one tick.
 */
#include "fault_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "telnet_codec.h"

namespace tandor::test {

namespace {

using Bytes = std::vector<uint8_t>;
using namespace tandor::telnet;

// Poll timeout of every loop, so a stop is seen within about 20 ms.
constexpr int kTickMs = 20;
// A small receive buffer: a server that stops reading is full soon.
constexpr int kReceiveBuffer = 4096;
const Bytes kDistRequest = {0x55, 0x5A, 0x02, 0x03, 0xB4};
const Bytes kLuxRequest = {0x55, 0x5A, 0x02, 0x07, 0xB8};
const Bytes kDistReply = {0x55, 0xA5, 0x03, 0x03, 0x08, 0x08};
const Bytes kLuxReply = {0x55, 0xA5, 0x04, 0x07, 0xFF, 0xFF, 0x03};  // lux 65535
// Commands that a server may send at any time, one after each reply byte.
const Bytes kInterludes[] = {
    {kIac, 241},                                  // NOP
    {kIac, kSb, kComPort, 107, 0x30, kIac, kSe},  // modem state
    {kIac, kWill, kSuppressGoAhead},
    {kIac, kSb, kComPort, 106, kIac, kIac, kIac, kSe},  // line state 0xFF
    {kIac, kDo, 24},                                    // terminal type
    {kIac, 249},                                        // GA
};

// One send with its result ignored: a short or failed write is not retried, and MSG_NOSIGNAL keeps
// a closed peer from raising SIGPIPE.
void send_bytes(int fd, const Bytes &bytes) {
    if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

Bytes escaped(const Bytes &bytes) {
    // Room for every input byte doubled; the result is cut to the length escape returns.
    Bytes out(bytes.size() * 2);
    size_t consumed = 0;
    out.resize(escape(bytes.data(), bytes.size(), out.data(), out.size(), &consumed));
    return out;
}

// Decoder sink for one connection: data bytes gather in request_ and are judged five at a time, so
// a five-byte frame matching neither request is dropped whole.
class ClientStream : public DecoderSink {
public:
    ClientStream(int fd, Fault fault) : fd_(fd), fault_(fault) {}
    // Set after a cut reply; it ends serve_client's loop, and serve then closes the socket.
    bool closed = false;
    // Tells serve_client to hand the connection over to flood.
    bool flooding = false;

    void data(uint8_t byte) override {
        if (fault_ == Fault::floods_and_stops_reading) {
            flooding = true;
            return;
        }
        request_.push_back(byte);
        if (request_.size() < kDistRequest.size()) return;
        if (request_ == kDistRequest) reply(kDistReply);
        if (request_ == kLuxRequest) reply(kLuxReply);
        request_.clear();
    }
    void negotiation(uint8_t, uint8_t) override {}
    void subnegotiation(const uint8_t *bytes, size_t count) override {
        // Every other COM port command is acknowledged with its code plus kServerOffset, echoing
        // its value.
        if (count < 2 || bytes[0] != kComPort || bytes[1] == kSetControl) return;  // modem lines: never acknowledged
        Bytes value(bytes + 2, bytes + count);
        if (fault_ == Fault::refuses_baud_rate && bytes[1] == kSetBaudRate) value = {0x00, 0x00, 0x04, 0xB0};
        // ++purges_ runs only when the first two tests hold, so it counts purges under this fault
        // alone: the first is acknowledged, every later one is not.
        if (bytes[1] == kPurgeData && fault_ == Fault::acknowledges_first_purge && ++purges_ > 1) return;
        Bytes ack = {kIac, kSb, kComPort, uint8_t(bytes[1] + kServerOffset)};
        // The value is escaped so a 0xFF in it goes out doubled.
        const Bytes body = escaped(value);
        ack.insert(ack.end(), body.begin(), body.end());
        ack.insert(ack.end(), {kIac, kSe});
        send_bytes(fd_, ack);
    }

private:
    void reply(const Bytes &frame) {
        const Bytes wire = escaped(frame);
        if (fault_ == Fault::cuts_mid_reply) {
            // Only the first three wire bytes go out, leaving the frame unfinished.
            send_bytes(fd_, Bytes(wire.begin(), wire.begin() + 3));
            closed = true;
            return;
        }
        if (fault_ != Fault::commands_between_bytes) {
            send_bytes(fd_, wire);
            return;
        }
        // Doubled 0xFF pairs stay together: a command may not split them.
        for (size_t i = 0, step = 0; i < wire.size(); ++step) {
            // Since the wire is escaped, an IAC here is the first of a doubled pair and is sent
            // with its partner. For kLuxReply the two pairs go out as two pieces, each followed by
            // the next of the six interludes in turn.
            const size_t size = wire[i] == kIac ? 2 : 1;
            send_bytes(fd_, Bytes(wire.begin() + long(i), wire.begin() + long(i + size)));
            send_bytes(fd_, kInterludes[step % std::size(kInterludes)]);
            i += size;
        }
    }

    int fd_;
    Fault fault_;
    Bytes request_;
    int purges_ = 0;
};

}  // namespace

int listen_on_loopback(int *port, int receive_buffer) {
    // Port 0 in the zeroed address lets the kernel choose; getsockname reads the choice back.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener >= 0 && receive_buffer != 0) {
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        // errno is read before close can change it.
        const std::string reason = std::strerror(errno);
        if (listener >= 0) close(listener);
        throw std::runtime_error("no listener on 127.0.0.1: " + reason);
    }
    *port = ntohs(address.sin_port);
    return listener;
}

FaultServer::FaultServer(Fault fault, std::vector<int> late_accept_ms)
    : fault_(fault), late_accept_ms_(std::move(late_accept_ms)) {
    // The small receive buffer is used only for the flooding fault, so its unread socket fills
    // soon.
    listener_ = listen_on_loopback(&port_, fault == Fault::floods_and_stops_reading ? kReceiveBuffer : 0);
    // Started last, once listener_ and port_ are set.
    thread_ = std::thread([this] { serve(); });
}

FaultServer::~FaultServer() {
    stopping_ = true;
    // The join comes before close, so the listener is not closed while serve may still poll it.
    thread_.join();
    close(listener_);
}

void FaultServer::serve() {
    size_t served = 0;
    while (!stopping_) {
        pollfd entry = {listener_, POLLIN, 0};
        if (poll(&entry, 1, kTickMs) <= 0) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        serve_client(client);
        close(client);
        // The wait follows each client's departure, so the first client is accepted at once.
        // served cycles through the list: with {1500, 200}, the waits are 1500, 200, 1500 and so
        // on.
        if (fault_ != Fault::accepts_late || late_accept_ms_.empty()) continue;
        const auto accept_at = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(late_accept_ms_[served++ % late_accept_ms_.size()]);
        while (!stopping_ && std::chrono::steady_clock::now() < accept_at) {
            // Short sleeps let a stop end the wait early.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// DO ECHO as fast as the client takes it, and nothing read any more.
void FaultServer::flood(int client) {
    Bytes requests;
    // 256 requests of three bytes each, 768 bytes per send.
    for (int i = 0; i < 256; ++i) requests.insert(requests.end(), {kIac, kDo, kEcho});
    while (!stopping_) {
        const ssize_t sent = send(client, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full send buffer gives EAGAIN and a poll for room; any other error, such as a closed
        // peer, ends the flood.
        if (sent < 0 && errno != EAGAIN) return;
        pollfd entry = {client, POLLOUT, 0};
        poll(&entry, 1, kTickMs);
    }
}

void FaultServer::serve_client(int client) {
    if (fault_ == Fault::refuses_com_port) {
        send_bytes(client, {kIac, kDont, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary});
    } else if (fault_ != Fault::never_negotiates) {
        send_bytes(client, {kIac, kDo, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary});
    }
    Decoder decoder;
    ClientStream stream(client, fault_);
    while (!stopping_ && !stream.closed) {
        pollfd entry = {client, POLLIN, 0};
        if (poll(&entry, 1, kTickMs) <= 0) continue;
        uint8_t bytes[512];
        const ssize_t got = recv(client, bytes, sizeof bytes, 0);
        // Zero means the peer closed; a negative value is an error.
        if (got <= 0) return;
        if (fault_ != Fault::never_negotiates) decoder.feed(bytes, size_t(got), stream);
        // The rest of this buffer was already decoded, but nothing is read after this point.
        if (stream.flooding) return flood(client);
    }
}

}  // namespace tandor::test
