// The RFC 2217 session without a network: what it asks, what counts as
// acknowledged, and the purge policy the server's acknowledgements decide.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "com_port_session.h"

namespace tandor {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

constexpr int64_t kMs = 1000000;

// The server's acknowledgement of command with value (one to four bytes).
Bytes acknowledgement(uint8_t command, Bytes value) {
    Bytes bytes = {kIac, kSb, kComPort, uint8_t(command + kServerOffset)};
    for (const uint8_t byte : value) {
        bytes.push_back(byte);
        if (byte == kIac) bytes.push_back(kIac);
    }
    bytes.insert(bytes.end(), {kIac, kSe});
    return bytes;
}

// What the session keeps of bytes from the server: the line bytes, and
// whether those stored before were cut.
struct Received {
    Bytes data;
    bool cut;
};
Received receive(ComPortSession &session, const Bytes &bytes) {
    Received got = {Bytes(bytes.size()), false};
    got.data.resize(session.receive(bytes.data(), bytes.size(), got.data.data(), &got.cut));
    return got;
}

TEST(ComPortSession, TheLineHoldsOnlyOnceEachCheckedSettingIsAcknowledgedAsAsked) {
    for (const uint32_t acknowledged_baud : {19200u, 1200u}) {
        ComPortSession session;
        session.start();
        ASSERT_TRUE(session.set_line(19200));
        EXPECT_GT(session.outbox_count(), 0u);
        EXPECT_FALSE(session.line_acknowledged());
        const Bytes baud = {0, uint8_t(acknowledged_baud >> 16), uint8_t(acknowledged_baud >> 8),
                            uint8_t(acknowledged_baud)};
        receive(session, acknowledgement(kSetBaudRate, baud));
        receive(session, acknowledgement(kSetDataSize, {8}));
        receive(session, acknowledgement(kSetParity, {kParityNone}));
        EXPECT_FALSE(session.line_acknowledged());  // SET-STOPSIZE still due; SET-CONTROL is never waited for
        receive(session, acknowledgement(kSetStopSize, {kStopSizeOne}));
        EXPECT_TRUE(session.line_acknowledged());
        EXPECT_EQ(session.line_as_asked(), acknowledged_baud == 19200u) << acknowledged_baud;
    }
}

TEST(ComPortSession, TheFirstPurgeLearnsWhetherTheServerAcknowledgesPurges) {
    ComPortSession session;
    session.start();
    EXPECT_TRUE(session.purge(kPurgeBoth, 0));  // learn: the caller waits
    EXPECT_FALSE(session.purge_acknowledged());
    receive(session, acknowledgement(kPurgeData, {kPurgeBoth}));
    EXPECT_TRUE(session.purge_acknowledged());
    session.purge_learned(true);

    // An acknowledging server: line bytes wait for the next purge's own
    // acknowledgement, and those ahead of it are dropped.
    EXPECT_FALSE(session.purge(kPurgeReceived, 0));
    EXPECT_TRUE(session.holding(1 * kMs));
    const Received stale = receive(session, {'a', 'b'});
    EXPECT_EQ(stale.data, (Bytes{'a', 'b'}));
    Bytes late = acknowledgement(kPurgeData, {kPurgeReceived});
    late.push_back('c');
    const Received fresh = receive(session, late);
    EXPECT_TRUE(fresh.cut);
    EXPECT_EQ(fresh.data, Bytes{'c'});
    EXPECT_FALSE(session.holding(2 * kMs));

    // One that stops acknowledging: the hold ends at its time, and later
    // purges hold nothing.
    EXPECT_FALSE(session.purge(kPurgeReceived, 10 * kMs));
    EXPECT_TRUE(session.holding(10 * kMs + ComPortSession::kPurgeHoldNs - 1));
    EXPECT_FALSE(session.holding(10 * kMs + ComPortSession::kPurgeHoldNs));
    EXPECT_FALSE(session.purge(kPurgeReceived, 500 * kMs));
    EXPECT_FALSE(session.holding(500 * kMs));
}

TEST(ComPortSession, AServerThatNeverAcknowledgesAPurgeIsNeverWaitedForAgain) {
    ComPortSession session;
    session.start();
    EXPECT_TRUE(session.purge(kPurgeBoth, 0));
    session.purge_learned(false);
    EXPECT_FALSE(session.purge(kPurgeBoth, 1 * kMs));
    EXPECT_FALSE(session.holding(1 * kMs));
}

TEST(ComPortSession, TheBaudRateQuestionIsAnsweredByItsAcknowledgement) {
    ComPortSession session;
    session.start();
    receive(session, {kIac, kDo, kComPort});
    EXPECT_TRUE(session.agreed());
    ASSERT_TRUE(session.ask_baud_rate());
    EXPECT_FALSE(session.baud_rate_answered());
    receive(session, acknowledgement(kSetBaudRate, {0, 0, 0x25, 0x80}));
    EXPECT_TRUE(session.baud_rate_answered());
}

}  // namespace
}  // namespace tandor
