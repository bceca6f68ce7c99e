// The client's side of an RFC 2217 session as a whole: what was asked of
// the server and what it acknowledged, the line settings it must confirm,
// and the purge policy its acknowledgements decide. Beside the pure codec
// (telnet_codec.h) and as free of I/O: the socket port table moves the
// bytes and waits where this unit says, up to the times it names.
//
// Purges: the first one learns whether the server acknowledges them (the
// caller waits up to kPurgeLearnWaitNs); with a server that does, each later
// purge holds the line bytes back until its own acknowledgement (the n-th
// counts for the n-th purge) or for kPurgeHoldNs, after which the server
// counts as one that does not acknowledge, and purges no longer wait.
#pragma once

#include <cstddef>
#include <cstdint>

#include "telnet_codec.h"

namespace tandor {

class ComPortSession {
public:
    // Each acknowledgement of a line setting, and the first purge's.
    static constexpr int64_t kAcknowledgementWaitNs = 500 * 1000000LL;
    static constexpr int64_t kPurgeLearnWaitNs = kAcknowledgementWaitNs;
    // A purge's acknowledgement, once the server is known to send them.
    static constexpr int64_t kPurgeHoldNs = 200 * 1000000LL;

    // Forgets every earlier session and queues the opening requests.
    void start();
    bool agreed() const { return telnet_.com_port_agreed(); }
    bool refused() const { return telnet_.com_port_refused(); }

    // Asks the baud rate in use (SET-BAUDRATE 0): its answer shows that the
    // server serves this client, where a busy one closes instead.
    bool ask_baud_rate();
    bool baud_rate_answered() const { return telnet_.acknowledged(telnet::kSetBaudRate); }

    // Queues the controller's line at baud (8N1, no flow control, DTR and
    // RTS off); false when the outbox is full. DTR, RTS and flow control are
    // not waited for: ser2net on a pseudo-terminal never acknowledges them.
    bool set_line(uint32_t baud);
    bool line_acknowledged() const;
    // Each acknowledged value is the one asked for (a server that cannot do
    // a baud rate answers with the one it uses).
    bool line_as_asked() const;

    // Queues a purge (telnet::PurgeCode); true when the caller is to wait
    // up to kPurgeLearnWaitNs for purge_acknowledged() and then report with
    // purge_learned().
    bool purge(uint8_t which, int64_t now_ns);
    bool purge_acknowledged() const { return telnet_.purges_acknowledged() >= telnet_.purges_sent(); }
    void purge_learned(bool acknowledged);
    // Line bytes are held back while a purge's acknowledgement is due.
    bool holding(int64_t now_ns);
    int64_t hold_until_ns() const { return hold_until_ns_; }

    // Decodes received bytes, line bytes into data (room for count); true
    // in *cut when the bytes stored before this call came ahead of a purge's
    // acknowledgement, and are to be dropped.
    size_t receive(const uint8_t *bytes, size_t count, uint8_t *data, bool *cut);
    // Queues line bytes, escaped; the count taken.
    size_t send_data(const uint8_t *bytes, size_t count) { return telnet_.send_data(bytes, count); }

    const uint8_t *outbox() const { return telnet_.outbox(); }
    size_t outbox_count() const { return telnet_.outbox_count(); }
    void outbox_sent(size_t count) { telnet_.outbox_sent(count); }

private:
    enum class PurgeState : uint8_t {
        unlearned,          // no purge yet: the first waits for its acknowledgement
        acknowledging,      // the server acknowledges purges
        awaiting,           // a purge's acknowledgement is due: line bytes are held
        not_acknowledging,  // none came (or one stopped coming): purges wait for nothing
    };
    bool command(uint8_t code, uint32_t value, size_t length);

    telnet::ClientSession telnet_;
    PurgeState purge_ = PurgeState::unlearned;
    uint32_t awaited_purge_ = 0;
    int64_t hold_until_ns_ = 0;
    uint32_t baud_ = 0;
};

}  // namespace tandor
