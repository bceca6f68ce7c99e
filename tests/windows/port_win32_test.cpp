// The Win32 port operations themselves, under Wine, on the COM port that
// scripts/test-windows maps to controller-sim (TANDOR_COM_PORT).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "port.h"
#include "port_name.h"
#include "port_win32.h"

namespace tandor {
namespace {

const PortOps &ops = platform_port_ops;

constexpr int64_t kSecondUs = 1000 * 1000;
const uint8_t kDistanceRequest[] = {0x55, 0x5A, 0x02, 0x03, 0xB4};
// What the library asks for: 8N1, no flow control, DTR and RTS off.
constexpr LineSettings kControllerLine = {9600};

uint32_t flag_word(const DCB &dcb) {
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const char *>(&dcb) + offsetof(DCB, BaudRate) + sizeof(DWORD), sizeof word);
    return word;
}

void set_flag_word(DCB &dcb, uint32_t word) {
    std::memcpy(reinterpret_cast<char *>(&dcb) + offsetof(DCB, BaudRate) + sizeof(DWORD), &word, sizeof word);
}

TEST(DcbMapping, FlagWordKeepsOnlyTxContinueAndTheReservedBits) {
    struct Case {
        uint32_t read;
        uint32_t written;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, 0xFFFF8081u},  // binary on, bit 7 and bits 15-31 kept
        {0x00007F7Eu, 0x00000001u},  // only bits that the rule clears
        {0x00000000u, 0x00000001u},
        {0xABCD0080u, 0xABCD0081u},
    };
    for (const Case &c : cases) {
        DCB dcb = {};
        dcb.DCBlength = sizeof dcb;
        set_flag_word(dcb, c.read);
        apply_line_settings(dcb, kControllerLine);
        EXPECT_EQ(flag_word(dcb), c.written) << std::hex << c.read;
    }
}

TEST(DcbMapping, SetsTheLineFieldsAndKeepsTheOthersAsRead) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 1200;
    set_flag_word(dcb, 0xFFFFFFFFu);  // every flag set before
    dcb.wReserved = 3;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = 0x7E;
    dcb.wReserved1 = 0x1234;

    LineSettings line = kControllerLine;
    line.baud_rate = 115200;
    apply_line_settings(dcb, line);
    EXPECT_EQ(dcb.DCBlength, sizeof dcb);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(flag_word(dcb), 0xFFFF8081u);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(dcb.wReserved, 0);
    EXPECT_EQ(dcb.XonLim, 0);
    EXPECT_EQ(dcb.XoffLim, 0);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.XonChar, 0);
    EXPECT_EQ(dcb.XoffChar, 0);
    EXPECT_EQ(dcb.EvtChar, 0);
    EXPECT_EQ(dcb.ErrorChar, '?');
    EXPECT_EQ(dcb.EofChar, 0x1A);
    EXPECT_EQ(dcb.wReserved1, 0x1234);
}

TEST(Win32Port, EveryOperationFailsOnANullDeviceWithInvalidHandle) {
    const LineSettings line = kControllerLine;
    uint8_t byte = 0;
    auto expect_invalid_handle = [] { EXPECT_EQ(ops.last_error(), static_cast<uint32_t>(ERROR_INVALID_HANDLE)); };

    SetLastError(0);
    EXPECT_FALSE(ops.set_line(nullptr, &line));
    expect_invalid_handle();
    EXPECT_FALSE(ops.prepare(nullptr));
    expect_invalid_handle();
    SetLastError(0);
    ops.purge(nullptr);
    expect_invalid_handle();
    SetLastError(0);
    EXPECT_EQ(ops.queued(nullptr, kNoWait), 0u);
    expect_invalid_handle();
    SetLastError(0);
    EXPECT_EQ(ops.wait_input(nullptr, kNoWait), 0u);
    expect_invalid_handle();
    for (const IoResult &result : {ops.read(nullptr, &byte, 1, kNoWait), ops.write(nullptr, &byte, 1, kNoWait)}) {
        EXPECT_EQ(result.end, IoEnd::failed);
        EXPECT_EQ(result.moved, 0u);
        expect_invalid_handle();
    }
    SetLastError(0);
    ops.close(nullptr);
    expect_invalid_handle();
}

TEST(Win32Port, NameBeyondTheBufferIsRefused) {
    const std::string name(kPortNameCapacity, 'A');
    EXPECT_EQ(ops.open(name.c_str()), nullptr);
    EXPECT_EQ(ops.last_error(), static_cast<uint32_t>(ERROR_INSUFFICIENT_BUFFER));
}

class Win32PortOnSimulator : public testing::Test {
protected:
    // The environment variable that names the simulator's COM port.
    explicit Win32PortOnSimulator(const char *port_variable = "TANDOR_COM_PORT") : port_variable_(port_variable) {}

    void SetUp() override {
        const char *port = std::getenv(port_variable_);
        if (!port) GTEST_SKIP() << port_variable_ << " not set: run scripts/test-windows";
        device_ = ops.open(port);
        ASSERT_NE(device_, nullptr) << ops.last_error();
        ASSERT_TRUE(ops.prepare(device_));
        ops.purge(device_);
    }
    void TearDown() override { ops.close(device_); }

    // Polls the status query until `count` bytes are queued (at most 1 s).
    bool wait_queued(uint32_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (ops.queued(device_, kNoWait) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }

    // Reads what the status query reported.
    uint32_t read_queued(uint8_t *buffer, uint32_t count) {
        const IoResult read = ops.read(device_, buffer, count, monotonic_us() + kSecondUs);
        EXPECT_EQ(read.end, IoEnd::done);
        return read.moved;
    }

    uint32_t write(const uint8_t *bytes, uint32_t count) {
        const IoResult written = ops.write(device_, bytes, count, monotonic_us() + kSecondUs);
        EXPECT_EQ(written.end, IoEnd::done);
        return written.moved;
    }

    // Polls as one reader does, well before its deadline, from poll number
    // `from` on, until `count` bytes are queued or the budget is spent; the
    // next poll number.
    int poll_until_queued(uint32_t count, int from = 0) {
        const int64_t deadline_us = monotonic_us() + 1500 * 1000;
        int poll = from;
        while (poll < 16002 && ops.queued(device_, deadline_us) < count) ++poll;
        return poll;
    }

    const char *port_variable_;
    PortDevice *device_ = nullptr;
};

// controller-sim --delay 20: each answer comes 20 ms after its request.
class Win32PortOnLateSimulator : public Win32PortOnSimulator {
protected:
    Win32PortOnLateSimulator() : Win32PortOnSimulator("TANDOR_COM_LATE_PORT") {}
};

// controller-sim --hangup-after 0: closes its pty when the first request arrives.
class Win32PortOnHangUp : public Win32PortOnSimulator {
protected:
    Win32PortOnHangUp() : Win32PortOnSimulator("TANDOR_COM_HANGUP_PORT") {}
};

void expect_distance_reply(const uint8_t (&reply)[6]) {
    EXPECT_EQ(reply[0], 0x55);
    EXPECT_EQ(reply[1], 0xA5);
    EXPECT_EQ(reply[2], 0x03);
    EXPECT_EQ(reply[3], 0x03);
    EXPECT_EQ(reply[5], static_cast<uint8_t>(reply[0] + reply[1] + reply[2] + reply[3] + reply[4]));
}

DCB comm_state(HANDLE handle) {
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(handle, &dcb));
    return dcb;
}

// Some other program's settings: 7E2 at 1200 baud, both flow controls.
void set_foreign_line(HANDLE handle) {
    DCB dcb = comm_state(handle);
    dcb.BaudRate = 1200;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    ASSERT_TRUE(SetCommState(handle, &dcb));
}

TEST_F(Win32PortOnSimulator, LineSettingsMapOntoTheDcb) {
    const HANDLE handle = port_handle(device_);
    set_foreign_line(handle);
    LineSettings line = kControllerLine;
    line.baud_rate = 19200;
    ASSERT_TRUE(ops.set_line(device_, &line));

    const DCB back = comm_state(handle);
    EXPECT_EQ(back.BaudRate, 19200u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.fBinary, 1u);
    EXPECT_EQ(back.fOutxCtsFlow | back.fOutxDsrFlow | back.fOutX | back.fInX, 0u);
}

// The device ends up with the DCB that the read-modify-write of the flag
// word rule gives, field for field.
TEST_F(Win32PortOnSimulator, DeviceHoldsTheDcbOfTheFlagWordRule) {
    const HANDLE handle = port_handle(device_);
    set_foreign_line(handle);
    DCB expected = comm_state(handle);
    expected.BaudRate = 19200;
    set_flag_word(expected, (flag_word(expected) & 0xFFFF8081u) | 1u);
    expected.wReserved = 0;
    expected.XonLim = 0;
    expected.XoffLim = 0;
    expected.ByteSize = 8;
    expected.Parity = NOPARITY;
    expected.StopBits = ONESTOPBIT;
    expected.XonChar = 0;
    expected.XoffChar = 0;
    expected.EvtChar = 0;
    ASSERT_TRUE(SetCommState(handle, &expected));
    const DCB by_hand = comm_state(handle);

    set_foreign_line(handle);
    LineSettings line = kControllerLine;
    line.baud_rate = 19200;
    ASSERT_TRUE(ops.set_line(device_, &line));
    const DCB by_port = comm_state(handle);
    EXPECT_EQ(std::memcmp(&by_hand, &by_port, sizeof by_hand), 0);
    EXPECT_EQ(flag_word(by_hand), flag_word(by_port));
    EXPECT_EQ(by_port.BaudRate, 19200u);
}

TEST_F(Win32PortOnSimulator, ExchangeThroughTheStatusQueryAndOneRecord) {
    ASSERT_EQ(write(kDistanceRequest, sizeof kDistanceRequest), sizeof kDistanceRequest);
    ASSERT_TRUE(wait_queued(6));
    uint8_t reply[6] = {};
    ASSERT_EQ(read_queued(reply, sizeof reply), 6u);
    EXPECT_EQ(reply[0], 0x55);
    EXPECT_EQ(reply[1], 0xA5);
    EXPECT_EQ(reply[3], 0x03);
    EXPECT_EQ(ops.queued(device_, kNoWait), 0u);
}

// The device's own bounds on a transfer, which the driver applies.
TEST_F(Win32PortOnSimulator, PrepareGivesTheDeviceItsTimeOuts) {
    COMMTIMEOUTS timeouts = {};
    ASSERT_TRUE(GetCommTimeouts(port_handle(device_), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 100u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 500u);
}

// A read asked for more than is queued is still running at its deadline: it
// is given up with both queues, and the driver has let go of the buffer and
// the record by the time it returns.
TEST_F(Win32PortOnSimulator, ReadStillRunningAtItsDeadlineIsGivenUp) {
    uint8_t buffer[4] = {};
    const IoResult read = ops.read(device_, buffer, sizeof buffer, monotonic_us() + 50 * 1000);
    EXPECT_EQ(read.end, IoEnd::unfinished);
    EXPECT_EQ(read.moved, 0u);

    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(write(kDistanceRequest, sizeof kDistanceRequest), sizeof kDistanceRequest);
    ASSERT_TRUE(wait_queued(6));
    uint8_t reply[6] = {};
    ASSERT_EQ(read_queued(reply, sizeof reply), 6u);
    EXPECT_EQ(reply[0], 0x55);
    EXPECT_EQ(reply[1], 0xA5);
    // The given-up read put nothing into its buffer afterwards.
    for (uint8_t byte : buffer) EXPECT_EQ(byte, 0xEE);
}

// A reader's empty status query sleeps in a one-byte read until the late
// reply comes; that read's byte comes first in the next read, so the reply
// arrives whole and in order.
TEST_F(Win32PortOnLateSimulator, WaitForInputHandsTheByteItTookToTheRead) {
    ASSERT_EQ(write(kDistanceRequest, sizeof kDistanceRequest), sizeof kDistanceRequest);
    const int first_seen = poll_until_queued(1);
    ASSERT_LT(first_seen, 16002);
    // Spinning through the 20 ms would take five thousand queries and more; a
    // wait takes only those of the 3 ms spin window before it (600 to 1,800
    // seen, by the machine's speed and load).
    EXPECT_LT(first_seen, 2500);
    ASSERT_LT(poll_until_queued(6, first_seen), 16002);
    uint8_t reply[6] = {};
    ASSERT_EQ(read_queued(reply, sizeof reply), 6u);
    expect_distance_reply(reply);
    EXPECT_EQ(ops.queued(device_, kNoWait), 0u);
}

// The byte that the wait took belongs to the receive queue: a purge drops it.
TEST_F(Win32PortOnLateSimulator, PurgeDropsTheByteThatTheWaitTook) {
    ASSERT_EQ(write(kDistanceRequest, sizeof kDistanceRequest), sizeof kDistanceRequest);
    ASSERT_LT(poll_until_queued(1), 16002);
    ops.purge(device_);
    EXPECT_EQ(ops.queued(device_, kNoWait), 0u);

    ASSERT_EQ(write(kDistanceRequest, sizeof kDistanceRequest), sizeof kDistanceRequest);
    ASSERT_LT(poll_until_queued(6), 16002);
    uint8_t reply[6] = {};
    ASSERT_EQ(read_queued(reply, sizeof reply), 6u);
    expect_distance_reply(reply);
}

// A device that hangs up is lost: the status query no longer waits, reads and
// writes fail at once with the error it went away with.
TEST_F(Win32PortOnHangUp, DeviceThatHangsUpIsLostAndFailsAtOnce) {
    EXPECT_FALSE(ops.lost(device_));
    EXPECT_FALSE(ops.lost(nullptr));
    ASSERT_EQ(write(kDistanceRequest, sizeof kDistanceRequest), sizeof kDistanceRequest);
    const int64_t deadline_us = monotonic_us() + 1500 * 1000;
    int poll = 0;
    for (; poll < 16002 && !ops.lost(device_); ++poll) ops.queued(device_, deadline_us);
    ASSERT_TRUE(ops.lost(device_));
    const uint32_t error = ops.last_error();
    EXPECT_NE(error, 0u);

    // The rest of the reader's polls end at once instead of waiting out its
    // 1.5 s deadline.
    const auto start = std::chrono::steady_clock::now();
    uint32_t queued_total = 0;
    for (; poll < 16002; ++poll) queued_total += ops.queued(device_, deadline_us);
    EXPECT_EQ(queued_total, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    uint8_t byte = 0;
    const IoResult written = ops.write(device_, kDistanceRequest, sizeof kDistanceRequest, deadline_us);
    EXPECT_EQ(written.end, IoEnd::failed);
    EXPECT_EQ(written.moved, 0u);
    EXPECT_EQ(ops.last_error(), error);
    EXPECT_EQ(ops.read(device_, &byte, 1, deadline_us).end, IoEnd::failed);
    EXPECT_EQ(ops.last_error(), error);
    EXPECT_TRUE(ops.lost(device_));
}

}  // namespace
}  // namespace tandor
