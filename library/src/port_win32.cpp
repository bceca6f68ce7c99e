// Win32 port: a COM device opened for overlapped transfers, one OVERLAPPED
// record with its own event shared by every read and write.
#include "port_win32.h"

#include "port_name.h"

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace tandor {

struct PortDevice {
    HANDLE handle;
    OVERLAPPED overlapped;
    // A transfer was started with `overlapped` and its end not yet collected:
    // the record and the caller's buffer still belong to the driver.
    bool in_flight;
};

namespace {

// The DCB's bit fields as one 32-bit flag word, right behind BaudRate.
constexpr std::size_t kDcbFlagsOffset = offsetof(DCB, BaudRate) + sizeof(DWORD);
static_assert(offsetof(DCB, wReserved) == kDcbFlagsOffset + sizeof(uint32_t));

// Flag word rule: binary mode on; parity check, CTS/DSR flow, DTR control,
// DSR sensitivity, XON/XOFF, error char, null stripping, RTS control and
// abort-on-error off; TXContinueOnXoff and the reserved bits as they were.
constexpr uint32_t kKeptFlags = 0xFFFF8081u;
constexpr uint32_t kBinaryFlag = 1u << 0;
constexpr uint32_t kParityFlag = 1u << 1;
constexpr uint32_t kOutxCtsFlowFlag = 1u << 2;
constexpr uint32_t kOutxDsrFlowFlag = 1u << 3;
constexpr uint32_t kDtrControlShift = 4;
constexpr uint32_t kOutXFlag = 1u << 8;
constexpr uint32_t kInXFlag = 1u << 9;
constexpr uint32_t kRtsControlShift = 12;

constexpr BYTE kDcbParity[] = {NOPARITY, ODDPARITY, EVENPARITY};
constexpr BYTE kDcbStopBits[] = {ONESTOPBIT, TWOSTOPBITS};
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// Every operation takes a null device and fails as on an invalid handle.
bool usable(const PortDevice *device) {
    if (device) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// Outcome of ReadFile/WriteFile: done at once, or pending with its end still
// to be collected through the record.
IoStatus started(PortDevice *device, BOOL ok, DWORD done, uint32_t *moved) {
    *moved = 0;
    if (ok) {
        *moved = done;
        return IoStatus::done;
    }
    if (GetLastError() != ERROR_IO_PENDING) return IoStatus::failed;
    device->in_flight = true;
    return IoStatus::pending;
}

PortDevice *open(const char *port_name) {
    wchar_t wide_name[kPortNameCapacity] = {};
    const int name_length = static_cast<int>(std::strlen(port_name)) + 1;
    if (!MultiByteToWideChar(CP_ACP, 0, port_name, name_length, wide_name, kPortNameCapacity)) {
        return nullptr;
    }
    wchar_t path[kDevicePathCapacity];
    windows_device_path(wide_name, path, kDevicePathCapacity);
    HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;

    // Manual reset, as overlapped transfers require.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto *device = event ? new (std::nothrow) PortDevice{handle, {}, false} : nullptr;
    if (!device) {
        const DWORD error = event ? ERROR_NOT_ENOUGH_MEMORY : GetLastError();
        if (event) CloseHandle(event);
        CloseHandle(handle);
        SetLastError(error);
        return nullptr;
    }
    device->overlapped.hEvent = event;
    return device;
}

bool set_line(PortDevice *device, const LineSettings *settings) {
    if (!usable(device)) return false;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(device->handle, &dcb)) return false;
    apply_line_settings(dcb, *settings);
    return SetCommState(device->handle, &dcb);
}

bool set_timeouts(PortDevice *device, const PortTimeouts *timeouts) {
    if (!usable(device)) return false;
    COMMTIMEOUTS record = {timeouts->read_interval, timeouts->read_total_multiplier,
                           timeouts->read_total_constant, timeouts->write_total_multiplier,
                           timeouts->write_total_constant};
    return SetCommTimeouts(device->handle, &record);
}

void purge(PortDevice *device) {
    if (!usable(device)) return;
    PurgeComm(device->handle, kPurgeAll);
    // Collect the end of a read left pending, so that the driver has let go of
    // the OVERLAPPED record and the caller's buffer. Windows aborts it with the
    // purge; Wine lets it run into its read time-outs (at most 100 * n + 500 ms).
    if (device->in_flight) {
        DWORD moved = 0;
        GetOverlappedResult(device->handle, &device->overlapped, &moved, TRUE);
        device->in_flight = false;
    }
}

// An idle poll does not wait here: the poll budget is the plain count of
// status queries, so the poll number plays no part.
uint32_t queued(PortDevice *device, int) {
    if (!usable(device)) return 0;
    DWORD errors = 0;
    COMSTAT status = {};
    ClearCommError(device->handle, &errors, &status);
    return status.cbInQue;
}

IoStatus read(PortDevice *device, uint8_t *buffer, uint32_t count, uint32_t *moved) {
    *moved = 0;
    if (!usable(device)) return IoStatus::failed;
    DWORD done = 0;
    const BOOL ok = ReadFile(device->handle, buffer, count, &done, &device->overlapped);
    return started(device, ok, done, moved);
}

IoStatus wait_read(PortDevice *device, uint32_t timeout_ms, uint32_t *moved) {
    *moved = 0;
    if (!usable(device)) return IoStatus::failed;
    if (WaitForSingleObject(device->overlapped.hEvent, timeout_ms) == WAIT_TIMEOUT) {
        return IoStatus::pending;
    }
    // Finished, or the wait itself failed: collect the end either way (the
    // read time-outs bound it), so that the record is free again.
    DWORD done = 0;
    const BOOL ok = GetOverlappedResult(device->handle, &device->overlapped, &done, TRUE);
    device->in_flight = false;
    *moved = done;
    return ok ? IoStatus::done : IoStatus::failed;
}

IoStatus write(PortDevice *device, const uint8_t *bytes, uint32_t count, uint32_t *moved) {
    *moved = 0;
    if (!usable(device)) return IoStatus::failed;
    device->overlapped.Offset = 0;
    device->overlapped.OffsetHigh = 0;
    DWORD done = 0;
    const BOOL ok = WriteFile(device->handle, bytes, count, &done, &device->overlapped);
    return started(device, ok, done, moved);
}

bool wait_write(PortDevice *device, uint32_t *moved) {
    *moved = 0;
    if (!usable(device)) return false;
    DWORD done = 0;
    const BOOL ok = GetOverlappedResult(device->handle, &device->overlapped, &done, TRUE);
    device->in_flight = false;
    *moved = done;
    return ok;
}

void close(PortDevice *device) {
    if (!usable(device)) return;
    CloseHandle(device->handle);
    CloseHandle(device->overlapped.hEvent);
    delete device;
}

uint32_t last_error() { return GetLastError(); }

bool lost(const PortDevice *) { return false; }

void discard_input(PortDevice *device) {
    if (usable(device)) PurgeComm(device->handle, PURGE_RXCLEAR);
}

}  // namespace

void apply_line_settings(DCB &dcb, const LineSettings &line) {
    uint32_t flags = 0;
    std::memcpy(&flags, reinterpret_cast<const char *>(&dcb) + kDcbFlagsOffset, sizeof flags);
    flags = (flags & kKeptFlags) | kBinaryFlag;
    if (line.parity != Parity::none) flags |= kParityFlag;
    if (line.cts_flow) flags |= kOutxCtsFlowFlag;
    if (line.dsr_flow) flags |= kOutxDsrFlowFlag;
    if (line.xon_xoff) flags |= kOutXFlag | kInXFlag;
    if (line.dtr_on) flags |= uint32_t{DTR_CONTROL_ENABLE} << kDtrControlShift;
    if (line.rts_on) flags |= uint32_t{RTS_CONTROL_ENABLE} << kRtsControlShift;
    std::memcpy(reinterpret_cast<char *>(&dcb) + kDcbFlagsOffset, &flags, sizeof flags);

    dcb.BaudRate = line.baud_rate;
    dcb.wReserved = 0;
    dcb.XonLim = 0;
    dcb.XoffLim = 0;
    dcb.ByteSize = line.data_bits;
    dcb.Parity = kDcbParity[static_cast<int>(line.parity)];
    dcb.StopBits = kDcbStopBits[static_cast<int>(line.stop_bits)];
    dcb.XonChar = line.xon_xoff ? kXon : 0;
    dcb.XoffChar = line.xon_xoff ? kXoff : 0;
    dcb.EvtChar = 0;
}

HANDLE port_handle(const PortDevice *device) { return device ? device->handle : INVALID_HANDLE_VALUE; }

const PortOps platform_port_ops = {open,  set_line, set_timeouts, purge,
                                   queued, read,      wait_read, write,       wait_write,
                                   close, last_error, lost,   discard_input};

}  // namespace tandor
