// Telnet with the COM port option, the way serial device servers speak it:
// the line's bytes with 0xFF doubled, and option negotiation and
// subnegotiations mixed into the same stream. Bytes in, bytes out: no
// sockets here, so every rule is tested without a network.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tandor::telnet {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// The COM port option's vocabulary (RFC 2217), named here once.
//
// Commands from the client; the server acknowledges each with the code plus
// kServerOffset and the value it now uses.
enum ComPortCommand : uint8_t {
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
constexpr uint8_t kServerOffset = 100;
constexpr int kComPortCommandCount = 13;

// SET-PARITY and SET-STOPSIZE values (0 asks for the current one).
enum ParityCode : uint8_t { kParityNone = 1, kParityOdd = 2, kParityEven = 3 };
enum StopSizeCode : uint8_t { kStopSizeOne = 1, kStopSizeTwo = 2 };

// SET-CONTROL values: outbound flow control, DTR and RTS.
enum ControlCode : uint8_t {
    kControlNoFlow = 1,
    kControlXonXoff = 2,
    kControlHardwareFlow = 3,
    kControlDtrOn = 8,
    kControlDtrOff = 9,
    kControlRtsOn = 11,
    kControlRtsOff = 12,
};

// PURGE-DATA values: which of the server's buffers to empty.
enum PurgeCode : uint8_t {
    kPurgeReceived = 1,  // what the server holds from the line for us
    kPurgeTransmit = 2,  // what it has not yet sent to the line
    kPurgeBoth = 3,
};

// The escaped form of bytes (0xFF doubled) into out, as far as it fits with
// whole pairs; *consumed tells how many input bytes it took. Returns the
// bytes written to out.
size_t escape(const uint8_t *bytes, size_t count, uint8_t *out, size_t capacity, size_t *consumed);

// IAC SB COM-PORT command value IAC SE, the value escaped; 0 when it does
// not fit into capacity.
size_t com_port_command(uint8_t command, const uint8_t *value, size_t length, uint8_t *out, size_t capacity);

// What a decoder hands on, in stream order.
class DecoderSink {
public:
    virtual void data(uint8_t byte) = 0;
    // verb: kWill, kWont, kDo or kDont.
    virtual void negotiation(uint8_t verb, uint8_t option) = 0;
    // The bytes between IAC SB and IAC SE, undoubled (the option first).
    virtual void subnegotiation(const uint8_t *bytes, size_t count) = 0;

protected:
    ~DecoderSink() = default;
};

// Splits a received stream into line bytes, negotiations and
// subnegotiations. Keeps its state between calls, so a command may be split
// across any number of reads. Other commands (NOP, GA, ...) are dropped.
class Decoder {
public:
    void feed(const uint8_t *bytes, size_t count, DecoderSink &sink);

private:
    enum class State : uint8_t { data, command, option, sub, sub_command };
    static constexpr size_t kSubCapacity = 64;  // longer ones are cut: no answer we use is longer

    State state_ = State::data;
    uint8_t verb_ = 0;
    uint8_t sub_[kSubCapacity] = {};
    size_t sub_count_ = 0;
};

// The client's side of a session with a COM port server: BINARY both ways,
// the COM port option, SUPPRESS-GO-AHEAD accepted, everything else (ECHO
// among it) refused. Answers only changes of state, so two peers never
// answer each other in a loop.
class ClientSession : private DecoderSink {
public:
    ClientSession();

    // Queues the opening requests: WILL BINARY, DO BINARY, WILL COM-PORT.
    void start();
    // Queues a COM port command; false when the outbox is full.
    bool send_command(uint8_t command, const uint8_t *value, size_t length);

    // Decodes received bytes; line bytes go to data (room for count bytes:
    // never more come out than went in). Returns the line bytes stored.
    size_t receive(const uint8_t *bytes, size_t count, uint8_t *data);

    // Queues line bytes, escaped, as far as they fit in whole pairs; the
    // count taken.
    size_t send_data(const uint8_t *bytes, size_t count);

    // Bytes queued for the server: answers to negotiation, commands, line
    // bytes, in the order they were queued.
    const uint8_t *outbox() const { return outbox_; }
    size_t outbox_count() const { return outbox_count_; }
    void outbox_sent(size_t count);

    bool com_port_agreed() const { return us_[kComPort].enabled; }
    bool com_port_refused() const { return com_port_refused_; }
    bool binary_both_ways() const { return us_[kBinary].enabled && him_[kBinary].enabled; }

    // The server's last acknowledgement of command, and its value (one to
    // four bytes, most significant first).
    bool acknowledged(uint8_t command) const;
    uint32_t acknowledged_value(uint8_t command) const;
    void forget_acknowledgement(uint8_t command);

    // Purges are counted as they are queued and as the server acknowledges
    // them; acknowledgements come in order, so the n-th one answers the n-th
    // purge, late or not.
    uint32_t purges_sent() const { return purges_sent_; }
    uint32_t purges_acknowledged() const { return purges_acknowledged_; }
    // While cutting, a purge acknowledgement drops the line bytes that came
    // before it in the stream (they left the server before the purge):
    // receive() returns only what follows it, and cut() says it happened.
    void cut_at_purge_acknowledgement(bool cutting) { cutting_ = cutting; }
    bool cut() const { return cut_; }

private:
    struct OptionState {
        bool enabled;
        bool asked;  // we asked for it and wait for the answer
    };
    // Answers to the server's requests take at most kAnswerRoom: a server
    // that floods requests and stops reading gets no more answers, and
    // commands and line bytes still find room.
    static constexpr size_t kOutboxCapacity = 1024;
    static constexpr size_t kAnswerRoom = 256;

    void data(uint8_t byte) override;
    void negotiation(uint8_t verb, uint8_t option) override;
    void subnegotiation(const uint8_t *bytes, size_t count) override;
    bool queue(const uint8_t *bytes, size_t count, size_t limit = kOutboxCapacity);
    void queue_verb(uint8_t verb, uint8_t option);
    void ask(uint8_t verb, uint8_t option);

    Decoder decoder_;
    OptionState us_[256];   // options we perform (the server says DO)
    OptionState him_[256];  // options the server performs (the server says WILL)
    bool com_port_refused_ = false;
    bool cutting_ = false;
    bool cut_ = false;
    uint32_t purges_sent_ = 0;
    uint32_t purges_acknowledged_ = 0;
    bool acked_[kComPortCommandCount] = {};
    uint32_t ack_value_[kComPortCommandCount] = {};
    uint8_t outbox_[kOutboxCapacity] = {};
    size_t outbox_count_ = 0;
    // Where receive() puts line bytes during one call.
    uint8_t *data_out_ = nullptr;
    size_t data_count_ = 0;
};

}  // namespace tandor::telnet
