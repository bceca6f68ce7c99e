// The Win32 port operations themselves, under Wine, on the COM port that
// scripts/test-windows maps to controller-sim (TANDOR_COM_PORT).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "port.h"
#include "port_name.h"

namespace tandor {
namespace {

const PortOps &ops = platform_port_ops;

constexpr PortTimeouts kTimeouts = {100, 100, 500, 100, 500};
const uint8_t kDistanceRequest[] = {0x55, 0x5A, 0x02, 0x03, 0xB4};

TEST(Win32Port, EveryOperationFailsOnANullDeviceWithInvalidHandle) {
    LineSettings line = {};
    uint8_t byte = 0;
    uint32_t moved = 7;
    auto expect_invalid_handle = [] { EXPECT_EQ(ops.last_error(), static_cast<uint32_t>(ERROR_INVALID_HANDLE)); };

    SetLastError(0);
    EXPECT_FALSE(ops.get_line(nullptr, &line));
    expect_invalid_handle();
    EXPECT_FALSE(ops.set_line(nullptr, &line));
    expect_invalid_handle();
    EXPECT_FALSE(ops.set_timeouts(nullptr, &kTimeouts));
    expect_invalid_handle();
    SetLastError(0);
    ops.purge(nullptr);
    expect_invalid_handle();
    SetLastError(0);
    EXPECT_EQ(ops.queued(nullptr, 0), 0u);
    expect_invalid_handle();
    EXPECT_EQ(ops.read(nullptr, &byte, 1, &moved), IoStatus::failed);
    EXPECT_EQ(moved, 0u);
    expect_invalid_handle();
    EXPECT_EQ(ops.wait_read(nullptr, 0, &moved), IoStatus::failed);
    expect_invalid_handle();
    EXPECT_EQ(ops.write(nullptr, &byte, 1, &moved), IoStatus::failed);
    expect_invalid_handle();
    EXPECT_FALSE(ops.wait_write(nullptr, &moved));
    expect_invalid_handle();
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
    void SetUp() override {
        const char *port = std::getenv("TANDOR_COM_PORT");
        if (!port) GTEST_SKIP() << "TANDOR_COM_PORT not set: run scripts/test-windows";
        device_ = ops.open(port);
        ASSERT_NE(device_, nullptr) << ops.last_error();
        ASSERT_TRUE(ops.set_timeouts(device_, &kTimeouts));
        ops.purge(device_);
    }
    void TearDown() override { ops.close(device_); }

    // Polls the status query until `count` bytes are queued (at most 1 s).
    bool wait_queued(uint32_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (ops.queued(device_, 0) < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }

    // Reads what the status query reported, waiting for a read left pending.
    uint32_t read_queued(uint8_t *buffer, uint32_t count) {
        uint32_t moved = 0;
        IoStatus status = ops.read(device_, buffer, count, &moved);
        if (status == IoStatus::pending) status = ops.wait_read(device_, 1000, &moved);
        EXPECT_EQ(status, IoStatus::done);
        return moved;
    }

    uint32_t write(const uint8_t *bytes, uint32_t count) {
        uint32_t moved = 0;
        const IoStatus status = ops.write(device_, bytes, count, &moved);
        if (status == IoStatus::pending) EXPECT_TRUE(ops.wait_write(device_, &moved));
        else EXPECT_EQ(status, IoStatus::done);
        return moved;
    }

    PortDevice *device_ = nullptr;
};

TEST_F(Win32PortOnSimulator, LineSettingsMapOneToOneOntoTheDcb) {
    LineSettings line = {};
    ASSERT_TRUE(ops.get_line(device_, &line));
    line.baud_rate = 19200;
    line.flags = (line.flags & 0xFFFF8081u) | 1u;
    line.byte_size = 8;
    line.parity = 0;
    line.stop_bits = 0;
    ASSERT_TRUE(ops.set_line(device_, &line));

    LineSettings back = {};
    ASSERT_TRUE(ops.get_line(device_, &back));
    EXPECT_EQ(back.baud_rate, 19200u);
    EXPECT_EQ(back.byte_size, 8);
    EXPECT_EQ(back.parity, 0);
    EXPECT_EQ(back.stop_bits, 0);
    EXPECT_EQ(back.flags & 1u, 1u);
    EXPECT_EQ(back.flags & (kFlagOutxCtsFlow | kFlagOutxDsrFlow | kFlagOutX | kFlagInX), 0u);
}

TEST_F(Win32PortOnSimulator, ExchangeThroughTheStatusQueryAndOneRecord) {
    ASSERT_EQ(write(kDistanceRequest, sizeof kDistanceRequest), sizeof kDistanceRequest);
    ASSERT_TRUE(wait_queued(6));
    uint8_t reply[6] = {};
    ASSERT_EQ(read_queued(reply, sizeof reply), 6u);
    EXPECT_EQ(reply[0], 0x55);
    EXPECT_EQ(reply[1], 0xA5);
    EXPECT_EQ(reply[3], 0x03);
    EXPECT_EQ(ops.queued(device_, 0), 0u);
}

// A read asked for more than is queued stays pending; the purge gives it up,
// and only once the driver has let go of it may the record serve again.
TEST_F(Win32PortOnSimulator, ReadLeftPendingIsFinishedByThePurge) {
    uint8_t buffer[4] = {};
    uint32_t moved = 0;
    ASSERT_EQ(ops.read(device_, buffer, sizeof buffer, &moved), IoStatus::pending);
    EXPECT_EQ(ops.wait_read(device_, 50, &moved), IoStatus::pending);
    // Wine lets the read run into its total time-out, 100 * 4 + 500 ms from its start.
    ops.purge(device_);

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

}  // namespace
}  // namespace tandor
