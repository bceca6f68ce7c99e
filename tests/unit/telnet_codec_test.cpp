// The Telnet codec of the network port, without a network: doubling out,
// undoubling in, commands kept out of the line bytes wherever they fall,
// and the client's answers to a server's negotiation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telnet_codec.h"

namespace tandor::telnet {
namespace {

using Bytes = std::vector<uint8_t>;

// Parses text such as "FF F0": two hex digits every three characters, so the bytes must be
// separated by single spaces; an empty text gives no bytes.
Bytes hex(const std::string &text) {
    Bytes bytes;
    for (size_t i = 0; i < text.size(); i += 3) bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), 0, 16)));
    return bytes;
}

// Writes the inverse of hex: uppercase pairs separated by one space and nothing for zero bytes, so
// the expected strings compare exactly.
std::string to_hex(const uint8_t *bytes, size_t count) {
    std::string text;
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        // High nibble first: 0xBC gives 'B' then 'C'.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}
std::string to_hex(const Bytes &bytes) { return to_hex(bytes.data(), bytes.size()); }

// The line bytes that a session passes on from a stream fed in pieces of
// piece bytes (0: whole).
Bytes received(ClientSession &session, const Bytes &stream, size_t piece = 0) {
    Bytes data;
    // A piece of 0 means the whole stream in one call; an empty stream never enters the loop, so a
    // step of 0 cannot spin.
    const size_t step = piece ? piece : stream.size();
    for (size_t at = 0; at < stream.size(); at += step) {
        const size_t count = std::min(step, stream.size() - at);
        // Every test stream is far shorter than 512 bytes.
        uint8_t out[512];
        const size_t got = session.receive(stream.data() + at, count, out);
        data.insert(data.end(), out, out + got);
    }
    return data;
}

// Marks every queued byte as sent after reading it, so the next call shows only answers queued
// since.
std::string take_outbox(ClientSession &session) {
    const std::string text = to_hex(session.outbox(), session.outbox_count());
    session.outbox_sent(session.outbox_count());
    return text;
}

TEST(TelnetEscape, DoublesIacAndNeverSplitsAPair) {
    struct Case {
        const char *in;
        size_t capacity;
        const char *out;
        size_t consumed;
    } const cases[] = {
        {"55 5A 05 09 FF FF BC", 16, "55 5A 05 09 FF FF FF FF BC", 7},
        {"FF", 2, "FF FF", 1},
        {"FF", 1, "", 0},
        {"01 FF 02", 2, "01", 1},
        {"01 02 03", 2, "01 02", 2},
    };
    for (const Case &c : cases) {
        const Bytes in = hex(c.in);
        uint8_t out[32];
        // Starting at 99 shows that escape really sets consumed, including to 0.
        size_t consumed = 99;
        // An FF needs two output bytes. With capacity 1, "FF" writes and consumes nothing. With
        // capacity 2, "01 FF 02" stops after 01 because the pair would not fit, and consumed 1
        // tells the caller where to resume.
        const size_t written = escape(in.data(), in.size(), out, c.capacity, &consumed);
        EXPECT_EQ(to_hex(out, written), c.out) << c.in;
        EXPECT_EQ(consumed, c.consumed) << c.in;
    }
}

// Frames are IAC SB 2C (the RFC 2217 COM-PORT option), the command byte, the value with FF
// doubled, then IAC SE; "00 00 25 80" is 9600 big-endian.
TEST(TelnetComPortCommand, FramesTheValueEscaped) {
    struct Case {
        uint8_t command;
        const char *value;
        const char *frame;
    } const cases[] = {
        {kSetBaudRate, "00 00 25 80", "FF FA 2C 01 00 00 25 80 FF F0"},
        {kSetBaudRate, "00 00 FF FF", "FF FA 2C 01 00 00 FF FF FF FF FF F0"},
        {kSetDataSize, "08", "FF FA 2C 02 08 FF F0"},
        {kPurgeData, "03", "FF FA 2C 0C 03 FF F0"},
    };
    for (const Case &c : cases) {
        const Bytes value = hex(c.value);
        uint8_t out[32];
        EXPECT_EQ(to_hex(out, com_port_command(c.command, value.data(), value.size(), out, sizeof out)), c.frame);
    }
    // Escaped, this frame is FF FA 2C 01 00 00 FF FF FF FF FF F0, 12 bytes, so an 11-byte buffer
    // gets 0 rather than a cut frame.
    const Bytes baud = hex("00 00 FF FF");
    uint8_t small[11];
    EXPECT_EQ(com_port_command(kSetBaudRate, baud.data(), baud.size(), small, sizeof small), 0u);
}

// Streams and the line bytes in them, whole and split at every point.
TEST(TelnetReceive, KeepsCommandsOutOfTheLineBytes) {
    struct Case {
        const char *what;
        const char *stream;
        const char *data;
    } const cases[] = {
        {"plain reply", "55 A5 03 03 08 08", "55 A5 03 03 08 08"},
        {"doubled FF undoubled", "55 A5 04 05 FF FF FF FF 01", "55 A5 04 05 FF FF 01"},
        {"negotiation between reply bytes", "55 A5 FF FB 01 03 03 FF FD 2C 08 08", "55 A5 03 03 08 08"},
        {"line state note between bytes", "55 FF FA 2C 6A 60 FF F0 A5 03", "55 A5 03"},
        {"modem state note with a doubled FF", "55 FF FA 2C 6B FF FF FF F0 A5", "55 A5"},
        {"NOP, GA and a stray SE dropped", "41 FF F1 42 FF F9 43 FF F0 44", "41 42 43 44"},
        {"a command inside a subnegotiation ends it", "FF FA 2C 65 00 FF F1 41", "41"},
        {"an overlong subnegotiation is cut, not kept",
         "FF FA 2C 64 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
         "20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F FF F0 42",
         "42"},
    };
    for (const Case &c : cases) {
        const Bytes stream = hex(c.stream);
        // Piece sizes run from 0 (whole) through 1 (byte by byte) to the full length, so every
        // split point is crossed, including inside IAC pairs and subnegotiations.
        for (size_t piece = 0; piece <= stream.size(); ++piece) {
            // A fresh session per split keeps a half-parsed command from one run out of the next.
            ClientSession session;
            EXPECT_EQ(to_hex(received(session, stream, piece)), c.data) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(TelnetReceive, ReadsAcknowledgementsWithTheirValues) {
    ClientSession session;
    // Server answers carry the command code plus 100 (0x65 for set-baud-rate 0x01, 0x66 for
    // set-data-size 0x02). The last frame's value 00 00 FF FF FF FF undoubles to 00 00 FF FF,
    // which is 65535.
    received(session, hex("FF FA 2C 65 00 00 25 80 FF F0 FF FA 2C 66 08 FF F0 FF FA 2C 65 00 00 FF FF FF FF FF F0"));
    EXPECT_TRUE(session.acknowledged(kSetBaudRate));
    EXPECT_EQ(session.acknowledged_value(kSetBaudRate), 65535u);  // the later one counts
    EXPECT_EQ(session.acknowledged_value(kSetDataSize), 8u);
    EXPECT_FALSE(session.acknowledged(kSetParity));
    session.forget_acknowledgement(kSetBaudRate);
    EXPECT_FALSE(session.acknowledged(kSetBaudRate));
}

// Each acknowledgement counts for its own purge, in order; while cutting,
// the line bytes ahead of one are dropped, and one nobody asked for counts
// for nothing.
TEST(TelnetReceive, CountsPurgeAcknowledgementsAndCutsAtThem) {
    ClientSession session;
    const uint8_t both = kPurgeBoth;
    // A purge answer (0x70, that is 12 + 100) arriving before any purge was sent counts for
    // nothing.
    received(session, hex("FF FA 2C 70 03 FF F0"));
    EXPECT_EQ(session.purges_acknowledged(), 0u);
    ASSERT_TRUE(session.send_command(kPurgeData, &both, 1));
    ASSERT_TRUE(session.send_command(kPurgeData, &both, 1));
    EXPECT_EQ(session.purges_sent(), 2u);
    // Without cut mode the answer is counted but the line bytes around it all pass on.
    EXPECT_EQ(to_hex(received(session, hex("55 A5 03 FF FA 2C 70 03 FF F0 41 42"))), "55 A5 03 41 42");
    EXPECT_FALSE(session.cut());
    EXPECT_EQ(session.purges_acknowledged(), 1u);
    // With cutting on, the bytes ahead of the second answer are dropped, and cut() reports that a
    // cut happened.
    session.cut_at_purge_acknowledgement(true);
    EXPECT_EQ(to_hex(received(session, hex("55 A5 03 FF FA 2C 70 03 FF F0 41 42"))), "41 42");
    EXPECT_TRUE(session.cut());
    EXPECT_EQ(session.purges_acknowledged(), 2u);
}

// The opening as ser2net sends it: SGA accepted, ECHO refused, BINARY and
// the COM port option agreed without a second answer.
TEST(TelnetNegotiation, AgreesWithAComPortServer) {
    ClientSession session;
    session.start();
    // start queues WILL BINARY, DO BINARY and WILL COM-PORT (options 00 and 2C).
    EXPECT_EQ(take_outbox(session), "FF FB 00 FF FD 00 FF FB 2C");
    received(session, hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C"));
    // Only SGA (03) and ECHO (01) get answers: DO and WILL for SGA, DONT for the offered ECHO. The
    // server's DONT ECHO, DO BINARY, WILL BINARY and DO COM-PORT match what start already asked
    // for, so no second answer is sent.
    EXPECT_EQ(take_outbox(session), "FF FD 03 FF FB 03 FF FE 01");
    EXPECT_TRUE(session.com_port_agreed());
    EXPECT_TRUE(session.binary_both_ways());
    EXPECT_FALSE(session.com_port_refused());
}

TEST(TelnetNegotiation, AnswersEachChangeOnceAndNoMore) {
    struct Case {
        const char *what;
        const char *stream;
        const char *answer;
    } const cases[] = {
        {"unknown options refused", "FF FB 18 FF FD 1F", "FF FE 18 FF FC 1F"},
        {"a repeated offer answered once", "FF FB 03 FF FB 03", "FF FD 03"},
        {"a refusal of what is off not answered", "FF FC 05 FF FE 05", ""},
        {"an option switched off is confirmed", "FF FB 03 FF FC 03", "FF FD 03 FF FE 03"},
    };
    for (const Case &c : cases) {
        ClientSession session;
        received(session, hex(c.stream));
        EXPECT_EQ(take_outbox(session), c.answer) << c.what;
    }
}

TEST(TelnetNegotiation, NotesARefusedComPortOption) {
    ClientSession session;
    session.start();
    take_outbox(session);
    // WONT 2C marks the option refused; DO and WILL BINARY were already requested by start, so
    // nothing is answered.
    received(session, hex("FF FE 2C FF FD 00 FF FB 00"));
    EXPECT_TRUE(session.com_port_refused());
    EXPECT_FALSE(session.com_port_agreed());
    EXPECT_EQ(take_outbox(session), "");
}

TEST(TelnetNegotiation, QueuesCommandsUntilTheOutboxIsFull) {
    ClientSession session;
    const uint8_t value = 3;
    int queued = 0;
    while (session.send_command(kPurgeData, &value, 1)) ++queued;
    EXPECT_EQ(queued, 1024 / 7);
    EXPECT_EQ(to_hex(session.outbox(), 7), "FF FA 2C 0C 03 FF F0");
}

// A server that floods requests gets answers only while their share of the
// outbox lasts; line bytes still find room behind them, escaped.
TEST(TelnetNegotiation, AFloodOfRequestsLeavesRoomForLineBytes) {
    ClientSession session;
    // Each DO ECHO is refused again, but answers stop at 255 bytes of the outbox, leaving the rest
    // for commands and line bytes.
    for (int i = 0; i < 1000; ++i) received(session, hex("FF FD 01"));
    EXPECT_EQ(session.outbox_count(), 255u);  // 85 refusals of 3 bytes
    EXPECT_EQ(to_hex(session.outbox(), 3), "FF FC 01");
    const Bytes request = hex("55 5A 04 06 FF FF B7");
    // send_data reports the 7 input bytes taken, while the outbox grows by 9 because of the two
    // doubled FFs.
    EXPECT_EQ(session.send_data(request.data(), request.size()), request.size());
    EXPECT_EQ(to_hex(session.outbox() + 255, session.outbox_count() - 255), "55 5A 04 06 FF FF FF FF B7");
}

}  // namespace
}  // namespace tandor::telnet
